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
