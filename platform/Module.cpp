#include "Module.h"

#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_XPM_Image.H>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#ifndef TAVRELLE_DATADIR
#define TAVRELLE_DATADIR "/usr/local/share/tavrelle"
#endif

namespace fs = std::filesystem;

namespace {

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Includes are found beside the script; the program's version is known to
// every script by name.
TScriptContext ContextOf(const std::string& scriptPath) {
    fs::path folder = fs::path(scriptPath).parent_path();
    TScriptContext context;
    context.readInclude = [folder](const std::string& name) { return ReadFile((folder / name).string()); };
    context.predefined["TAVRELLE_VERSION"] = "\"" TAVRELLE_SHORT_VERSION "\"";
    return context;
}

}  // namespace

TModule::~TModule() = default;

std::string TModule::PathOf(const std::string& fileName) const { return (fs::path(directory) / fileName).string(); }

std::vector<std::string> ResourceFolders() {
    std::vector<std::string> folders;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        folders.push_back(exe.parent_path().string());
        folders.push_back((exe.parent_path().parent_path() / "share" / "tavrelle").string());
    }
    folders.push_back(TAVRELLE_DATADIR);
    return folders;
}

std::string FindResourceFile(const std::string& fileName) {
    for (const std::string& folder : ResourceFolders()) {
        fs::path candidate = fs::path(folder) / fileName;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

HINSTANCE OpenModuleAt(const std::string& scriptPath, std::string& error) {
    std::optional<std::string> text = ReadFile(scriptPath);
    if (!text) {
        error = "cannot read " + scriptPath;
        return nullptr;
    }
    std::string parseError;
    auto script = ParseResourceScript(*text, parseError, ContextOf(scriptPath));
    if (!script) {
        error = scriptPath + ", " + parseError;
        return nullptr;
    }
    auto* module = new TModule;
    module->directory = fs::path(scriptPath).parent_path().string();
    module->resources = std::move(*script);
    return module;
}

HINSTANCE OpenModule(const std::string& scriptName, std::string& error) {
    std::string path = FindResourceFile(scriptName);
    if (path.empty()) {
        error = "cannot find " + scriptName;
        return nullptr;
    }
    return OpenModuleAt(path, error);
}

TCommandLine ReadCommandLine(int argc, const char* const* argv) {
    TCommandLine line;
    bool optionsEnd = false;
    int taken = 0;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (!optionsEnd && argument == "--") {
            optionsEnd = true;
            continue;
        }
        bool option = !optionsEnd && argument.size() > 1 && argument[0] == '-';
        if (option && argument != "--help" && argument != "--version") {
            line.error = "unknown option " + argument;
            return line;
        }
        if (++taken > 1) {
            line.error = "one argument at most, and " + argument + " is a second";
            return line;
        }
        if (!option) line.fileName = argument;
        else line.start = argument == "--help" ? TStart::Help : TStart::Version;
    }
    return line;
}

// Only "." is left out: ".." after a link leads to the link target's
// parent, which the folder's path written out would not.
std::string AbsoluteName(const std::string& name) {
    fs::path path(name);
    if (name.empty() || path.is_absolute()) return name;
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (ec) return name;
    for (const auto& part : path)
        if (part != ".") folder /= part;
    return folder.string();
}
