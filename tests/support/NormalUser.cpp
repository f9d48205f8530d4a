#include "NormalUser.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "ScratchDir.h"

namespace testsupport {

namespace {

// Every folder above path can be passed through by a user who is neither
// its owner nor in its group.
bool TraversableByOthers(const std::filesystem::path& path) {
    for (auto folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        struct stat info;
        if (stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH)) return false;
        if (folder == folder.root_path()) break;
    }
    return true;
}

std::string CurrentTestFilter() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

}  // namespace

bool RanAsNormalUser() {
    if (geteuid() != 0) return false;
    const passwd* nobody = getpwnam("nobody");
    uid_t uid = nobody ? nobody->pw_uid : 65534;
    gid_t gid = nobody ? nobody->pw_gid : 65534;
    // The child's temporary folder, below one that nobody can reach: under
    // TMPDIR when every folder above it lets others pass, else under /tmp.
    const char* given = std::getenv("TMPDIR");
    std::string saved = given ? given : "";
    if (given && *given && !TraversableByOthers(std::string(given) + "/x")) setenv("TMPDIR", "/tmp", 1);
    TScratchDir holder;
    if (given)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::string folder = holder.File("tmp");
    bool ready = chmod(holder.path().c_str(), 0711) == 0 && mkdir(folder.c_str(), 0700) == 0 &&
                 chown(folder.c_str(), uid, gid) == 0 && TraversableByOthers(folder);
    if (!ready) {
        ADD_FAILURE() << "no folder that nobody can reach could be made for " << folder;
        return true;
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    TChildOptions options;
    options.runAs = std::pair{uid, gid};
    options.workingFolder = folder;
    auto child = Run({"env", "-u", "GTEST_OUTPUT", "TMPDIR=" + folder, self, CurrentTestFilter()}, options);
    bool passed = child.exited && child.status == 0;
    bool ranOne = child.out.find("[  PASSED  ] 1 test.") != std::string::npos;
    bool skipped = child.out.find("[  SKIPPED ]") != std::string::npos;
    EXPECT_TRUE(passed && ranOne && !skipped)
        << "as nobody (uid " << uid << "), the case " << (skipped ? "skipped" : !passed ? "failed" : "did not run")
        << ":\n" << child.out << child.err;
    return true;
}

}  // namespace testsupport
