// A scratch folder per test, removed with everything in it.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp).
class TScratchDir {
public:
    TScratchDir();
    ~TScratchDir();
    TScratchDir(const TScratchDir&) = delete;
    TScratchDir& operator=(const TScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The names directly inside the folder, or inside one of its subfolders
    // (hidden ones included).
    std::set<std::string> Entries(const std::string& subfolder = "") const;
    // Every file below the folder with its bytes, in name order.
    std::vector<std::pair<std::string, std::string>> Snapshot() const;

private:
    std::string path_;
};

}  // namespace testsupport
