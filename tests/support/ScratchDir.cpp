/*
 * Ties a uniquely named folder to the life of one object: the constructor makes it, the destructor
 * removes it with its content. Entries and Snapshot read the disk afresh at each call, so a test
 * can compare the folder before and after a run.
 */
#include "ScratchDir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Files.h"

namespace testsupport {

namespace fs = std::filesystem;

TScratchDir::TScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrelle-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

TScratchDir::~TScratchDir() {
    std::error_code ignored;
    // Tests take rights away; give them back so everything can be removed.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // An entry gets its rights back before the iterator steps into it, so a closed folder opens in
    // time. Links are skipped because the change would reach their target, perhaps outside the
    // folder.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::set<std::string> TScratchDir::Entries(const std::string& subfolder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(subfolder.empty() ? path_ : File(subfolder)))
        names.insert(entry.path().filename().string());
    return names;
}

std::vector<std::pair<std::string, std::string>> TScratchDir::Snapshot() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        std::string name = entry.path().string();
        files.emplace_back(name, entry.is_regular_file() ? ReadText(name) : std::string("<not a file>"));
    }
    // Directory iteration has no fixed order; sorting makes two snapshots comparable with ==.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testsupport
