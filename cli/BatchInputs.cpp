#include "BatchInputs.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include "ProcessingRun.h"

namespace {

using TFolderIdentity = std::pair<dev_t, ino_t>;

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string FileNameOf(const std::string& path) {
    std::string trimmed = WithoutTrailingSlashes(path);
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder == "/" ? "/" + name : folder + "/" + name;
}

// Hidden names, the tool's temporaries (".tavrelle-...") with them. What a
// write in place leaves beside its file ("*.tavrelle-recover-*") ends in no
// audio extension.
bool IsLeftOut(const std::string& name) { return name.starts_with('.'); }

// A path as --parents keeps it below DIR: "./" and "x/.." spelt out, a
// leading "/" left out; false when it climbs above where it starts.
bool KeptPath(const std::string& path, std::string& kept) {
    std::filesystem::path normal = std::filesystem::path(path).lexically_normal().relative_path();
    if (!normal.empty() && *normal.begin() == "..") return false;
    kept = WithoutTrailingSlashes(normal.string());
    if (kept == "." || kept == "/") kept.clear();
    return true;
}

class TTreeWalk {
public:
    TTreeWalk(const std::string& outputDir, const std::string& typeExtension, std::vector<TBatchInput>& inputs)
        : typeExtension_(typeExtension), inputs_(inputs) {
        struct stat info;
        if (stat(outputDir.c_str(), &info) == 0) outputFolder_ = {info.st_dev, info.st_ino};
    }

    // The folder given as INPUT: its files' outputs keep their paths below
    // it, after the folder's own as given when below is that.
    bool WalkGiven(const std::string& folder, const struct stat& info, const std::string& below, std::string& reason) {
        return Walk(WithoutTrailingSlashes(folder), {info.st_dev, info.st_ino}, below, reason);
    }

private:
    // The folders from the one given down to this one are open: a link to
    // any of them leads back up, a loop, and is passed over (as find -L does).
    bool Walk(const std::string& folder, TFolderIdentity identity, const std::string& below, std::string& reason) {
        if (std::ranges::find(open_, identity) != open_.end()) return true;
        open_.push_back(identity);
        bool walked = WalkEntries(folder, below, reason);
        open_.pop_back();
        return walked;
    }

    bool WalkEntries(const std::string& folder, const std::string& below, std::string& reason) {
        std::vector<std::string> names;
        if (!ListFolder(folder, names)) {
            reason = "-r: the folder " + folder + " cannot be read (" + ErrorText(errno) + ")";
            return false;
        }
        for (const std::string& name : names) {
            std::string path = Join(folder, name), pathBelow = Join(below, name);
            struct stat info;
            if (IsLeftOut(name) || stat(path.c_str(), &info) != 0) continue;
            TFolderIdentity identity{info.st_dev, info.st_ino};
            if (S_ISDIR(info.st_mode)) {
                if (outputFolder_ && identity == *outputFolder_) continue;
                if (!Walk(path, identity, pathBelow, reason)) return false;
            } else if (S_ISREG(info.st_mode) && HasAudioExtension(name)) {
                inputs_.push_back({path, OutputNameFor(pathBelow, typeExtension_)});
            }
        }
        return true;
    }

    // The names in the folder, in byte order, so that a batch runs and
    // reports in the same order on any file system.
    static bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
        DIR* listing = opendir(folder.c_str());
        if (!listing) return false;
        errno = 0;
        while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
        int error = errno;
        closedir(listing);
        errno = error;
        std::sort(names.begin(), names.end());
        return error == 0;
    }

    const std::string& typeExtension_;
    std::vector<TBatchInput>& inputs_;
    std::optional<TFolderIdentity> outputFolder_;
    std::vector<TFolderIdentity> open_;
};

}  // namespace

bool HasAudioExtension(const std::string& name) {
    return std::ranges::any_of(kAudioExtensions, [&](const char* extension) {
        std::size_t length = std::char_traits<char>::length(extension);
        return name.size() > length && strcasecmp(name.c_str() + name.size() - length, extension) == 0;
    });
}

std::string OutputNameFor(const std::string& inputName, const std::string& typeExtension) {
    if (typeExtension.empty()) return inputName;
    std::string extension = typeExtension.starts_with('.') ? typeExtension : "." + typeExtension;
    auto slash = inputName.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = inputName.rfind('.');
    // A name's leading dot starts the name, not an extension.
    bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? inputName.substr(0, dot) : inputName) + extension;
}

std::string OutputPathBelow(const std::string& outputDir, const std::string& outputName) {
    return Join(WithoutTrailingSlashes(outputDir), outputName);
}

bool CollectBatchInputs(const std::vector<std::string>& given, const TBatchNaming& naming,
                        std::vector<TBatchInput>& inputs, std::string& reason) {
    TTreeWalk walk(naming.outputDir, naming.typeExtension, inputs);
    for (const std::string& input : given) {
        std::string kept;
        if (naming.parents && !KeptPath(input, kept)) {
            reason = "--parents: " + input + " climbs above the folder it starts from: its output would leave " +
                     naming.outputDir;
            return false;
        }
        struct stat info;
        bool folder = stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (!folder) {
            std::string name = naming.parents ? kept : FileNameOf(input);
            inputs.push_back({input, OutputNameFor(name, naming.typeExtension)});
        } else if (!naming.recursive) {
            reason = input + " is a folder: give -r to take the audio files below it";
            return false;
        } else if (!walk.WalkGiven(input, info, kept, reason)) {
            return false;
        }
    }
    return true;
}

std::string SharedOutput(const std::vector<TBatchInput>& inputs, const std::string& outputDir) {
    std::map<std::string, std::size_t> inputOfOutput;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto [earlier, added] = inputOfOutput.emplace(inputs[i].outputName, i);
        if (added) continue;
        return "--output-dir: " + inputs[earlier->second].path + " and " + inputs[i].path +
               " would both be written to " + OutputPathBelow(outputDir, inputs[i].outputName) +
               " (a file INPUT keeps its file name, -r FOLDER the paths below FOLDER; --parents keeps whole paths)";
    }
    return {};
}
