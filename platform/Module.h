// The program's module: its resource script and the folder it came from,
// and the command line it was started with.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Resources.h"
#include "Windows.h"

struct TModule {
    std::string directory;
    TResourceScript resources;
    std::map<std::string, std::unique_ptr<Fl_RGB_Image>> loadedIcons;

    ~TModule();
    // A file of the module's folder by its name.
    std::string PathOf(const std::string& fileName) const;
};

// Folders searched for resources: beside the executable, then the install
// data folder beside it, then the one the build was configured for.
std::vector<std::string> ResourceFolders();
// The first of ResourceFolders() that holds the file; empty if none does.
std::string FindResourceFile(const std::string& fileName);

// Reads the script from the first folder that has it; null and error set if
// none has it or it does not parse. The module lives to the program's end.
HINSTANCE OpenModule(const std::string& scriptName, std::string& error);
HINSTANCE OpenModuleAt(const std::string& scriptPath, std::string& error);

enum class TStart { Program, Help, Version };

struct TCommandLine {
    TStart start = TStart::Program;
    std::string fileName;
    // Empty unless the command line is bad usage; then what to say.
    std::string error;
};

// tavrelle [--] [FILE] | --help | --version: one argument at most, besides
// the "--" after which a name may begin with "-".
TCommandLine ReadCommandLine(int argc, const char* const* argv);

// The name against the working folder, so that it names the same file
// after any change of folder; an empty or absolute name as it is.
std::string AbsoluteName(const std::string& name);
