// An output is put under its name only when committed; one dropped on the
// way leaves the name as it was and nothing beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "OutputFile.h"
#include "TestSupport.h"

namespace {

using testsupport::TScratchDir;

struct TOutputCase {
    const char* name;
    bool oldFile;  // the name held a file before
    bool commit;
    const char* expected;  // what the name holds afterwards, or null for nothing
};

void PrintTo(const TOutputCase& c, std::ostream* out) { *out << c.name; }

const TOutputCase kCases[] = {
    {"CommittedNewOutputIsPlaced", false, true, "new"},
    {"CommittedOutputReplacesTheOldFile", true, true, "new"},
    {"DroppedNewOutputLeavesNoFile", false, false, nullptr},
    {"DroppedOutputLeavesTheOldFile", true, false, "old"},
};

std::string Text(const std::string& path) {
    auto bytes = testsupport::ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

class OutputFile : public testing::TestWithParam<TOutputCase> {};

TEST_P(OutputFile, NameHoldsTheCommittedOutputOrWhatItHeldBefore) {
    const TOutputCase& c = GetParam();
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    if (c.oldFile) testsupport::WriteBytes(path, {'o', 'l', 'd'});
    {
        auto output = TOutputFile::Open(path);
        ASSERT_NE(output, nullptr);
        ASSERT_GE(std::fputs("new", output->stream()), 0);
        if (c.commit) {
            EXPECT_TRUE(output->Commit());
        }
    }
    if (c.expected) {
        EXPECT_EQ(Text(path), c.expected);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.wav"});
    } else {
        EXPECT_TRUE(dir.Entries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFile, testing::ValuesIn(kCases),
                         testsupport::TRowName{});

TEST(OutputFileCommit, KeepsTheModeOfTheFileItReplaces) {
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, {'o', 'l', 'd'});
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    auto output = TOutputFile::Open(path);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->Commit());
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST(UnfinishedOutputs, AreRemovedWhileStillOpen) {
    TScratchDir dir;
    auto output = TOutputFile::Open(dir.File("out.wav"));
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(dir.Entries().size(), 1u);  // the temporary beside the name
    RemoveUnfinishedOutputs();
    EXPECT_TRUE(dir.Entries().empty());
}


struct TStatus {
    bool exists = false;
    struct stat info = {};
};

TStatus StatusOf(const std::string& path) {
    TStatus status;
    status.exists = stat(path.c_str(), &status.info) == 0;
    return status;
}

bool WriteAndCommit(const std::string& path, bool commit = true) {
    auto output = TOutputFile::Open(path);
    if (!output || std::fputs("new", output->stream()) < 0) return false;
    return !commit || output->Commit();
}

// Names of any length: folders of 200 bytes down to a base of the given
// length, the whole path `total` bytes long (0: just the base in the folder).
std::string LongPath(const std::string& root, std::size_t base, std::size_t total) {
    std::string path = root;
    if (total > 0) {
        while (total - path.size() - 2 - base > 250) {
            path.push_back('/');
            path.append(200, 'd');
            mkdir(path.c_str(), 0700);
        }
        std::size_t last = total - path.size() - 2 - base;
        path.push_back('/');
        path.append(last, 'e');
        mkdir(path.c_str(), 0700);
    }
    path.push_back('/');
    path.append(base, 'n');
    return path;
}

struct TLongNameCase {
    const char* name;
    std::size_t base;
    std::size_t total;
    bool oldFile;
};

void PrintTo(const TLongNameCase& c, std::ostream* out) { *out << c.name; }

const TLongNameCase kLongNames[] = {
    {"BaseNameOf255BytesIsWritten", 255, 0, false},
    {"BaseNameOf255BytesReplacesItsFile", 255, 0, true},
    {"PathOf4095BytesIsWritten", 8, 4095, false},
    {"PathOf4095BytesReplacesItsFile", 8, 4095, true},
    {"PathOf4095BytesEndingInABaseOf255IsWritten", 255, 4095, false},
};

class LongOutputName : public testing::TestWithParam<TLongNameCase> {};

TEST_P(LongOutputName, HoldsTheCommittedOutputAndNothingBesideIt) {
    const TLongNameCase& c = GetParam();
    TScratchDir dir;
    std::string path = LongPath(dir.path(), c.base, c.total);
    if (c.total) {
        ASSERT_EQ(path.size(), c.total);
    }
    if (c.oldFile) testsupport::WriteBytes(path, "old");
    ASSERT_TRUE(WriteAndCommit(path)) << std::strerror(errno);
    EXPECT_EQ(Text(path), "new");
    auto slash = path.rfind('/');
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(path.substr(0, slash)))
        entries.insert(entry.path().filename().string());
    EXPECT_EQ(entries, std::set<std::string>{path.substr(slash + 1)});
}

INSTANTIATE_TEST_SUITE_P(Names, LongOutputName, testing::ValuesIn(kLongNames), testsupport::TRowName{});

// What a shell or a file dialog would take for a pattern is a name like any
// other here, new or replacing a file.
struct TPlainNameCase {
    const char* name;
    const char* file;
};

void PrintTo(const TPlainNameCase& c, std::ostream* out) { *out << c.name; }

const TPlainNameCase kPlainNames[] = {
    {"QuestionMark", "take?.wav"}, {"Star", "a*b.wav"},       {"DialogPattern", "*.wav"},
    {"Brackets", "[ab].wav"},      {"Spaces", "two words.wav"}, {"LeadingDash", "-lead.wav"},
};

class NameOfAnyCharacters : public testing::TestWithParam<TPlainNameCase> {};

TEST_P(NameOfAnyCharacters, IsWrittenAndReplacedAsItStands) {
    TScratchDir dir;
    std::string path = dir.File(GetParam().file);
    ASSERT_TRUE(WriteAndCommit(path)) << std::strerror(errno);
    EXPECT_EQ(Text(path), "new");
    testsupport::WriteBytes(path, "old");
    ASSERT_TRUE(WriteAndCommit(path)) << std::strerror(errno);
    EXPECT_EQ(Text(path), "new");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{GetParam().file});
}

INSTANTIATE_TEST_SUITE_P(Names, NameOfAnyCharacters, testing::ValuesIn(kPlainNames), testsupport::TRowName{});

// The work done by a user without root's rights: in a child dropped to
// nobody when the tests run as root. Null when no such user is known.
std::optional<bool> AsNormalUser(const std::function<bool()>& work) {
    if (geteuid() != 0) return work();
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return std::nullopt;
    uid_t uid = nobody->pw_uid;
    gid_t gid = nobody->pw_gid;
    pid_t child = fork();
    if (child == 0) {
        bool done = setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && work();
        _exit(done ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

uid_t NormalUser() {
    const passwd* nobody = getpwnam("nobody");
    return geteuid() != 0 ? geteuid() : nobody ? nobody->pw_uid : 65534;
}

gid_t NormalGroup() {
    const passwd* nobody = getpwnam("nobody");
    return geteuid() != 0 ? getegid() : nobody ? nobody->pw_gid : 65534;
}

// An existing file that a rename would harm: it keeps its links, its owner
// and its folder's rights, and takes the new content only when committed.
struct TExistingCase {
    const char* name;
    bool otherLink;      // the file has a second name
    bool lockedFolder;   // its folder cannot be written by the user
    bool rootOwned;      // it belongs to root and the user writes it (root only)
    bool commit;
    // Longer than the new output: nothing of its tail may stay behind.
    const char* old = "old";
    bool otherGroup = false;  // its group is root's, not the user's (root only)
};

void PrintTo(const TExistingCase& c, std::ostream* out) { *out << c.name; }

const TExistingCase kExisting[] = {
    {"FileWithAnotherLinkTakesTheOutputUnderBothNames", true, false, false, true},
    {"FileWithAnotherLinkStaysAsItWasWhenDropped", true, false, false, false},
    {"FileWithAnotherLinkLongerThanTheOutputHoldsOnlyTheOutput", true, false, false, true, "an older and longer output"},
    {"FileInAFolderTheUserCannotWriteTakesTheOutput", false, true, false, true},
    {"FileInAFolderTheUserCannotWriteStaysAsItWasWhenDropped", false, true, false, false},
    {"FileInAFolderTheUserCannotWriteLongerThanTheOutputHoldsOnlyTheOutput", false, true, false, true,
     "an older and longer output"},
    {"FileOfAnotherOwnerTakesTheOutputAndKeepsItsOwner", false, false, true, true, "old", true},
    {"FileOfAnotherOwnerStaysAsItWasWhenDropped", false, false, true, false, "old", true},
    {"FileOfAnotherOwnerInTheUsersGroupTakesTheOutputAndKeepsItsOwner", false, false, true, true},
    {"FileInAGroupNotTheUsersTakesTheOutputAndKeepsItsGroup", false, false, false, true, "old", true},
};

class ExistingOutput : public testing::TestWithParam<TExistingCase> {};

TEST_P(ExistingOutput, IsOverwrittenInPlaceOnlyWhenCommitted) {
    const TExistingCase& c = GetParam();
    if ((c.rootOwned || c.otherGroup) && geteuid() != 0) GTEST_SKIP() << "only root can make a file of another owner";
    TScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string folder = dir.File("folder"), temporaries = dir.File("tmp"), path = folder + "/out.wav";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(temporaries.c_str(), 0777), 0);
    chmod(folder.c_str(), 0777);
    chmod(temporaries.c_str(), 0777);
    testsupport::WriteBytes(path, c.old);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), c.rootOwned ? 0 : NormalUser(), c.otherGroup ? 0 : NormalGroup()), 0);
    if (c.otherLink) {
        ASSERT_EQ(link(path.c_str(), dir.File("other.wav").c_str()), 0);
    }
    if (c.lockedFolder) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    TStatus before = StatusOf(path);

    auto committed = AsNormalUser([&] {
        setenv("TMPDIR", temporaries.c_str(), 1);
        return WriteAndCommit(path, c.commit);
    });
    unsetenv("TMPDIR");
    if (!committed) GTEST_SKIP() << "no user without root's rights";
    EXPECT_TRUE(*committed);

    TStatus after = StatusOf(path);
    const char* expected = c.commit ? "new" : c.old;
    EXPECT_EQ(Text(path), expected);
    if (c.otherLink) {
        EXPECT_EQ(Text(dir.File("other.wav")), expected);
    }
    EXPECT_EQ(after.info.st_ino, before.info.st_ino);
    EXPECT_EQ(after.info.st_uid, before.info.st_uid);
    EXPECT_EQ(after.info.st_gid, before.info.st_gid);
    EXPECT_EQ(after.info.st_mode, before.info.st_mode);
    EXPECT_EQ(dir.Entries("folder"), std::set<std::string>{"out.wav"});
    EXPECT_TRUE(dir.Entries("tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Files, ExistingOutput, testing::ValuesIn(kExisting), testsupport::TRowName{});

// A folder that may be written but not listed still takes the output, new
// or replacing a file, and keeps no temporary.
TEST(OutputFileInAFolderThatCannotBeListed, IsWrittenAndReplaced) {
    TScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string folder = dir.File("folder"), path = folder + "/out.wav";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    for (bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "replacing" : "new");
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        unlink(path.c_str());
        if (replacing) {
            testsupport::WriteBytes(path, "old");
            ASSERT_EQ(chown(path.c_str(), NormalUser(), NormalGroup()), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), 0333), 0);
        auto committed = AsNormalUser([&] { return WriteAndCommit(path); });
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        ASSERT_TRUE(committed.has_value()) << "no user without root's rights";
        EXPECT_TRUE(*committed);
        EXPECT_EQ(Text(path), "new");
        EXPECT_EQ(dir.Entries("folder"), std::set<std::string>{"out.wav"});
    }
}

// A file the user may not write is refused, though its folder would take a
// rename over it; it stays as it was.
TEST(OutputFileTheUserCannotWrite, IsRefusedAndKept) {
    TScratchDir dir;
    chmod(dir.path().c_str(), 0777);
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, "old");
    ASSERT_EQ(chown(path.c_str(), NormalUser(), NormalGroup()), 0);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    auto refused = AsNormalUser([&] { return !TOutputFile::Open(path) && errno == EACCES; });
    ASSERT_TRUE(refused.has_value()) << "no user without root's rights";
    EXPECT_TRUE(*refused);
    EXPECT_EQ(Text(path), "old");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.wav"});
}

// A name whose links go round in a circle is refused, and the link stays.
TEST(OutputFileNamedByALinkLoop, IsRefusedAndTheLinkKept) {
    TScratchDir dir;
    std::string path = dir.File("loop.wav");
    ASSERT_EQ(symlink("loop.wav", path.c_str()), 0);
    errno = 0;
    EXPECT_EQ(TOutputFile::Open(path), nullptr);
    EXPECT_EQ(errno, ELOOP) << std::strerror(errno);
    struct stat info;
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"loop.wav"});
}

// A FIFO output waits for its reader like any writer of a pipe: the whole
// output arrives, though the reader starts late and the pipe fills up.
TEST(OutputFileOnAFifo, WaitsForTheReaderAndGivesItEverything) {
    TScratchDir dir;
    std::string path = dir.File("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK), 0);
    auto output = TOutputFile::Open(path);
    ASSERT_NE(output, nullptr);
    const std::size_t size = 4 << 20;  // many times a pipe's buffer
    std::size_t received = 0;
    std::thread draining([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        char buffer[65536];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received += std::size_t(n);
    });
    std::vector<char> bytes(size, 'x');
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), output->stream()) == bytes.size();
    bool committed = output->Commit();
    output.reset();
    draining.join();
    close(reader);
    EXPECT_TRUE(written);
    EXPECT_TRUE(committed);
    EXPECT_EQ(received, size);
}

// A stream that has told an error (here a read on it, standing for a write
// that failed earlier and left nothing pending) is not committed, whether
// it replaces the file or is copied into it: the name keeps what it held.
TEST(OutputFileCommit, FailsForAStreamThatHasToldAnError) {
    for (bool otherLink : {false, true}) {
        SCOPED_TRACE(otherLink ? "in place" : "renamed");
        TScratchDir dir;
        std::string path = dir.File("out.wav");
        testsupport::WriteBytes(path, "old");
        if (otherLink) {
            ASSERT_EQ(link(path.c_str(), dir.File("other.wav").c_str()), 0);
        }
        auto output = TOutputFile::Open(path);
        ASSERT_NE(output, nullptr);
        ASSERT_GE(std::fputs("new", output->stream()), 0);
        ASSERT_EQ(std::fflush(output->stream()), 0);
        EXPECT_EQ(std::fgetc(output->stream()), EOF);
        ASSERT_TRUE(std::ferror(output->stream()));
        EXPECT_FALSE(output->Commit());
        EXPECT_EQ(Text(path), "old");
    }
}

TEST(OutputFileCommit, ByRootKeepsTheOwnerOfTheFileItReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another owner";
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, "old");
    ASSERT_EQ(chown(path.c_str(), NormalUser(), NormalGroup()), 0);
    ASSERT_TRUE(WriteAndCommit(path));
    TStatus after = StatusOf(path);
    EXPECT_EQ(Text(path), "new");
    EXPECT_EQ(after.info.st_uid, NormalUser());
    EXPECT_EQ(after.info.st_gid, NormalGroup());
}

// Once a signal handler has asked for a stop, no run creates a file, so
// none can appear after the handler removed what it found.
TEST(UnfinishedOutputs, NoneIsCreatedOnceAStopWasAsked) {
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    pid_t child = fork();
    if (child == 0) {
        StopNewOutputs();
        auto output = TOutputFile::Open(path);
        _exit(!output && errno == EINTR ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the output was opened after the stop";
    EXPECT_TRUE(dir.Entries().empty());
}

// Once a stop was asked for, an output finished meanwhile is not copied into
// its file, which a signal could then cut in half: the file stays as it was.
TEST(UnfinishedOutputs, NoneIsCopiedIntoItsFileOnceAStopWasAsked) {
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, "old");
    ASSERT_EQ(link(path.c_str(), dir.File("other.wav").c_str()), 0);
    pid_t child = fork();
    if (child == 0) {
        auto output = TOutputFile::Open(path);
        if (!output || std::fputs("new", output->stream()) < 0) _exit(2);
        StopNewOutputs();
        _exit(!output->Commit() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the output was committed after the stop";
    EXPECT_EQ(Text(path), "old");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"out.wav", "other.wav"}));
}

// A fault ends the process as it would, core and all, but first takes the
// unfinished outputs away. Under a sanitizer the faults are its own.
class FaultSignal : public testing::TestWithParam<int> {};

TEST_P(FaultSignal, RemovesTheUnfinishedOutputAndEndsTheProcessByTheFault) {
#ifdef TAVRELLE_SANITIZED
    if (std::string_view(TAVRELLE_SANITIZED).find("address") != std::string_view::npos ||
        std::string_view(TAVRELLE_SANITIZED).find("thread") != std::string_view::npos)
        GTEST_SKIP() << "the sanitizer takes the faults";
#endif
    TScratchDir dir;
    pid_t child = fork();
    if (child == 0) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        InstallOutputCleanup();
        auto output = TOutputFile::Open(dir.File("out.wav"));
        if (!output) _exit(2);
        raise(GetParam());
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), GetParam());
    EXPECT_TRUE(dir.Entries().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultSignal, testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS),
                         [](const testing::TestParamInfo<int>& row) { return std::string(sigabbrev_np(row.param)); });

// A refused name leaves errno saying why, for the caller's message.
struct TRefusalCase {
    const char* name;
    bool output;       // opened as an output, else as an input
    const char* path;  // inside the scratch folder
    int expected;
};

void PrintTo(const TRefusalCase& c, std::ostream* out) { *out << c.name; }

const TRefusalCase kRefusals[] = {
    {"OutputThatIsAFolderIsAFolder", true, "folder", EISDIR},
    {"OutputInAMissingFolderIsMissing", true, "missing/out.wav", ENOENT},
    {"OutputEndingInASlashIsAFolder", true, "new/", EISDIR},
    {"InputThatIsAFolderIsAFolder", false, "folder", EISDIR},
    {"MissingInputIsMissing", false, "missing.wav", ENOENT},
};

class RefusedName : public testing::TestWithParam<TRefusalCase> {};

TEST_P(RefusedName, LeavesErrnoSayingWhy) {
    const TRefusalCase& c = GetParam();
    TScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    errno = 0;
    bool opened = c.output ? TOutputFile::Open(dir.File(c.path)) != nullptr : bool(OpenInputFile(dir.File(c.path)));
    int error = errno;
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, c.expected) << std::strerror(error);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"folder"});
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedName, testing::ValuesIn(kRefusals), testsupport::TRowName{});

// A live process holding a file open and locked, as a run writing it does.
class TLockHolder {
public:
    explicit TLockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(release_[1]);
            int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
            char byte = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &byte, 1);
            (void)!read(release_[0], &byte, 1);
            _exit(0);
        }
        char byte = 'n';
        (void)!read(ready[0], &byte, 1);
        locked_ = byte == 'y';
        close(ready[0]);
        close(ready[1]);
        close(release_[0]);
    }
    ~TLockHolder() {
        close(release_[1]);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool locked_ = false;
};

TEST(AbandonedTemporaries, AreRemovedByTheNextOutputInTheirFolderUnlessTheirWriterLives) {
    TScratchDir dir;
    // Ours: the prefix and ten letters (either case) or digits.
    const std::set<std::string> abandoned = {".tavrelle-abandoned0", ".tavrelle-ABANDONED9"};
    const std::string held = ".tavrelle-stillheld1";
    const std::set<std::string> others = {".tavrelle-short", ".tavrelle-nameislonger", "song.wav.tavrelle-abcdef",
                                          "keep.wav", ".tavrelle-abandon.d0", ".tavrelle-abandon_d0"};
    for (const auto& name : abandoned) testsupport::WriteBytes(dir.File(name), "left by a killed run");
    for (const auto& name : others) testsupport::WriteBytes(dir.File(name), "not ours");
    TLockHolder holder(dir.File(held));
    ASSERT_TRUE(holder.locked());
    ASSERT_TRUE(WriteAndCommit(dir.File("out.wav")));
    std::set<std::string> expected = others;
    expected.insert({held, "out.wav"});
    EXPECT_EQ(dir.Entries(), expected);
}

// Every fsync the code makes, with what it flushed.
struct TSyncRecord {
    ino_t inode;
    bool folder;
};
std::mutex syncsMutex;
std::vector<TSyncRecord> syncs;
int fileSyncError = 0;  // when set, a file's (not a folder's) fsync fails with it
// The call made to fail while a copy into a file is tried, and its error.
std::string failingCall;
int failingError = 0;

// A file system that sets no room aside (ext2, NFS before 4.2) when set.
int roomAsideError = 0;

bool Fails(const char* call) { return failingError && failingCall == call; }

}  // namespace

extern "C" int fsync(int fd) {
    struct stat info;
    if (fstat(fd, &info) == 0) {
        std::lock_guard lock(syncsMutex);
        syncs.push_back({info.st_ino, S_ISDIR(info.st_mode)});
        if (fileSyncError && !S_ISDIR(info.st_mode)) return errno = fileSyncError, -1;
    }
    return int(syscall(SYS_fsync, fd));
}

// A regular file's close fails as NFS tells a lost write; it is closed all the same.
extern "C" int close(int fd) {
    struct stat info;
    bool fails = Fails("close") && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    int closed = int(syscall(SYS_close, fd));
    return fails ? (errno = failingError, -1) : closed;
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (Fails("fallocate")) return errno = failingError, -1;
    if (roomAsideError) return errno = roomAsideError, -1;
    return int(syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int fdatasync(int fd) {
    if (Fails("fdatasync")) return errno = failingError, -1;
    return int(syscall(SYS_fdatasync, fd));
}

extern "C" int ftruncate(int fd, off_t length) {
    if (Fails("ftruncate")) return errno = failingError, -1;
    return int(syscall(SYS_ftruncate, fd, length));
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    if (Fails("pwrite")) return errno = failingError, -1;
    return ssize_t(syscall(SYS_pwrite64, fd, bytes, count, at));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (Fails("fsetxattr")) return errno = failingError, -1;
    return int(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

namespace {

struct TSyncCase {
    const char* name;
    bool sync;
    bool otherLink;  // written in place rather than renamed
    std::vector<bool> expected;  // file (false) or folder (true), in order
    bool descriptor = false;  // named as an open descriptor of the process, /dev/fd/N
};

void PrintTo(const TSyncCase& c, std::ostream* out) { *out << c.name; }

const TSyncCase kSyncs[] = {
    {"RenamedOutputIsFlushedAndThenItsFolder", true, false, {false, true}},
    // The result is flushed under its recovery name, then the file it is copied into.
    {"OutputWrittenInPlaceIsFlushedAfterItsResult", true, true, {false, true, false}},
    {"NoSyncFlushesNothing", false, false, {}},
    {"NoSyncFlushesNothingInPlace", false, true, {}},
    {"OutputOnADescriptorIsFlushed", true, false, {false}, true},
    {"NoSyncFlushesNothingOnADescriptor", false, false, {}, true},
};

// The name opened: the path, or a descriptor of the process open on it.
std::string OutputName(const std::string& path, bool descriptor, int& fd) {
    if (!descriptor) return path;
    fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    return "/dev/fd/" + std::to_string(fd);
}

// "new" written over an output that holds "old" (with a second link to it,
// or opened through a descriptor of the process), not committed yet.
std::unique_ptr<TOutputFile> NewOverOld(const TScratchDir& dir, bool otherLink, bool descriptor, bool sync, int& fd) {
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, "old");
    if (otherLink && link(path.c_str(), dir.File("other.wav").c_str()) != 0) return nullptr;
    auto output = TOutputFile::Open(OutputName(path, descriptor, fd), sync);
    if (output && std::fputs("new", output->stream()) < 0) return nullptr;
    return output;
}

class OutputSync : public testing::TestWithParam<TSyncCase> {};

TEST_P(OutputSync, FlushesTheOutputToDiskBeforeItsNameShowsIt) {
    const TSyncCase& c = GetParam();
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    int fd = -1;
    auto output = NewOverOld(dir, c.otherLink, c.descriptor, c.sync, fd);
    ASSERT_NE(output, nullptr);
    {
        std::lock_guard lock(syncsMutex);
        syncs.clear();
    }
    ASSERT_TRUE(output->Commit());
    if (fd >= 0) close(fd);
    std::lock_guard lock(syncsMutex);
    std::vector<bool> kinds;
    for (const auto& record : syncs) kinds.push_back(record.folder);
    EXPECT_EQ(kinds, c.expected);
    struct stat placed, folder;
    ASSERT_EQ(stat(path.c_str(), &placed), 0);
    ASSERT_EQ(stat(dir.path().c_str(), &folder), 0);
    const TSyncRecord* lastFile = nullptr;
    for (const auto& record : syncs) {
        if (record.folder) {
            EXPECT_EQ(record.inode, folder.st_ino);
        } else {
            lastFile = &record;
        }
    }
    if (lastFile) {
        EXPECT_EQ(lastFile->inode, placed.st_ino) << "the last file flushed is the output";
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputSync, testing::ValuesIn(kSyncs), testsupport::TRowName{});

// A flush the disk refuses fails the commit, and a renamed output is then
// not placed; a file system that has nothing to flush (EINVAL, EROFS) is no
// failure for an output written on a descriptor.
struct TSyncFailureCase {
    const char* name;
    bool otherLink;
    bool descriptor;
    int error;
    bool committed;
    const char* expected;  // what the name holds afterwards
};

void PrintTo(const TSyncFailureCase& c, std::ostream* out) { *out << c.name; }

const TSyncFailureCase kSyncFailures[] = {
    {"RenamedOutputIsNotPlaced", false, false, EIO, false, "old"},
    {"OutputWrittenInPlaceFails", true, false, EIO, false, nullptr},
    {"OutputOnADescriptorFails", false, true, EIO, false, nullptr},
    {"OutputOnADescriptorWhereNothingIsFlushedIsCommitted", false, true, EINVAL, true, "new"},
    {"OutputOnADescriptorOnAReadOnlyFileSystemIsCommitted", false, true, EROFS, true, "new"},
};

class OutputSyncFailure : public testing::TestWithParam<TSyncFailureCase> {};

TEST_P(OutputSyncFailure, FailsTheCommitUnlessThereIsNothingToFlush) {
    const TSyncFailureCase& c = GetParam();
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    int fd = -1;
    auto output = NewOverOld(dir, c.otherLink, c.descriptor, true, fd);
    ASSERT_NE(output, nullptr);
    fileSyncError = c.error;
    bool committed = output->Commit();
    fileSyncError = 0;
    if (fd >= 0) close(fd);
    EXPECT_EQ(committed, c.committed);
    if (c.expected) {
        EXPECT_EQ(Text(path), c.expected);
    }
    std::set<std::string> entries = {"out.wav"};
    if (c.otherLink) entries.insert("other.wav");
    EXPECT_EQ(dir.Entries(), entries);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputSyncFailure, testing::ValuesIn(kSyncFailures), testsupport::TRowName{});

// An output copied into an existing file first sets the room aside, by
// fallocate or, where the file system has none, by zeros written past the
// file's end: a disk without room leaves the file as it was, byte for byte.
// A failure once the file has begun to change keeps the complete result
// beside it, and says where.
struct TCopyCase {
    const char* name;
    const char* call;  // the call that fails, if any
    int error;
    int roomAside;     // fallocate's answer on this file system, 0: it works
    const char* old;   // what the file holds before
    bool committed;
    const char* expected;  // what the file holds afterwards, or null: anything
    bool kept = false;     // the complete result is kept beside it
};

void PrintTo(const TCopyCase& c, std::ostream* out) { *out << c.name; }

constexpr char kLonger[] = "an older and longer output", kShorter[] = "old", kNew[] = "the new output";

const TCopyCase kCopies[] = {
    {"FullDiskLeavesTheFile", "fallocate", ENOSPC, 0, kLonger, false, kLonger},
    {"QuotaReachedLeavesTheFile", "fallocate", EDQUOT, 0, kLonger, false, kLonger},
    {"DeviceFailingToSetRoomAsideLeavesTheFile", "fallocate", EIO, 0, kLonger, false, kLonger},
    {"NoRoomAsideTakesAShorterOutput", "", 0, EOPNOTSUPP, kLonger, true, kNew},
    {"NoRoomAsideTakesALongerOutput", "", 0, EOPNOTSUPP, kShorter, true, kNew},
    {"NoFallocateCallTakesALongerOutput", "", 0, ENOSYS, kShorter, true, kNew},
    {"NoRoomAsideAndAFullDiskLeavesTheFile", "pwrite", ENOSPC, EOPNOTSUPP, kShorter, false, kShorter},
    {"NoRoomAsideAndAFullDiskToldAtTheFlushLeavesTheFile", "fdatasync", ENOSPC, EOPNOTSUPP, kShorter, false,
     kShorter},
    {"FailedFirstWriteLeavesTheFile", "pwrite", EIO, 0, kLonger, false, kLonger},
    {"FailedCutOfTheOldTailKeepsTheResult", "ftruncate", EIO, 0, kLonger, false, nullptr, true},
    // A file system may tell a failed write only when the file is closed (NFS).
    {"WriteFailedAsTheFileClosesKeepsTheResult", "close", EIO, 0, kLonger, false, nullptr, true},
};

class OutputCopiedIntoAFile : public testing::TestWithParam<TCopyCase> {};

TEST_P(OutputCopiedIntoAFile, GoesInOnlyWhenEveryStepSucceeds) {
    const TCopyCase& c = GetParam();
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, c.old);
    ASSERT_EQ(link(path.c_str(), dir.File("other.wav").c_str()), 0);
    auto output = TOutputFile::Open(path, false);
    ASSERT_NE(output, nullptr);
    ASSERT_GE(std::fputs(kNew, output->stream()), 0);
    failingCall = c.call;
    failingError = c.error;
    roomAsideError = c.roomAside;
    bool committed = output->Commit();
    int error = errno;
    failingError = roomAsideError = 0;
    EXPECT_EQ(committed, c.committed);
    if (!c.committed && c.call == std::string_view("pwrite") && c.roomAside) {
        EXPECT_EQ(error, c.error) << "the room's failure is told, not the cut back's";
    }
    if (c.expected) {
        EXPECT_EQ(Text(path), c.expected);
        EXPECT_EQ(Text(dir.File("other.wav")), c.expected);
    }
    std::set<std::string> entries = dir.Entries();
    entries.erase("out.wav");
    entries.erase("other.wav");
    if (!c.kept) {
        EXPECT_TRUE(entries.empty()) << *entries.begin();
        EXPECT_EQ(output->KeptResult(), "");
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    const std::string& kept = *entries.begin();
    EXPECT_TRUE(kept.starts_with("out.wav.tavrelle-recover-")) << kept;
    EXPECT_EQ(Text(dir.File(kept)), kNew);
    EXPECT_EQ(output->KeptResult(), dir.File(kept));
}

INSTANTIATE_TEST_SUITE_P(Steps, OutputCopiedIntoAFile, testing::ValuesIn(kCopies), testsupport::TRowName{});

// A FIFO whose reader comes only later: the output waits for it, as a
// writer of a pipe does, and the reader gets all of it.
TEST(OutputFileOnAFifo, WaitsForAReaderThatComesLater) {
    TScratchDir dir;
    std::string path = dir.File("fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string received;
    std::thread reading([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[256];
        for (ssize_t n; reader >= 0 && (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
        if (reader >= 0) close(reader);
    });
    auto output = TOutputFile::Open(path);
    int error = errno;
    bool committed = output && std::fputs("new", output->stream()) >= 0 && output->Commit();
    output.reset();
    if (!committed) close(open(path.c_str(), O_WRONLY | O_CLOEXEC));  // lets the reader go
    reading.join();
    EXPECT_TRUE(committed) << std::strerror(error);
    EXPECT_EQ(received, "new");
}

// A name that is a link to nothing: the link stays, and its target is
// created, each link of a chain read from its own folder ('@' stands for
// the scratch folder). A target whose folder is missing is refused, naming it.
struct TDanglingCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // name, what it holds
    const char* created;  // holds the output afterwards; null: refused
    const char* failedName = nullptr;  // what the refusal names
};

void PrintTo(const TDanglingCase& c, std::ostream* out) { *out << c.name; }

const TDanglingCase kDangling[] = {
    {"LinkBesideItsTarget", {{"out.wav", "made.wav"}}, "made.wav"},
    {"LinkIntoAFolder", {{"out.wav", "sub/made.wav"}}, "sub/made.wav"},
    {"LinkOutOfAFolder", {{"sub/out.wav", "../made.wav"}}, "made.wav"},
    {"AbsoluteLink", {{"out.wav", "@/sub/made.wav"}}, "sub/made.wav"},
    {"ChainReadFromEachLinksFolder", {{"out.wav", "sub/next.wav"}, {"sub/next.wav", "made.wav"}}, "sub/made.wav"},
    {"LinkIntoAMissingFolderIsRefused", {{"out.wav", "none/made.wav"}}, nullptr, "none/made.wav"},
};

std::string InScratch(const TScratchDir& dir, std::string name) {
    return name.starts_with("@/") ? dir.File(name.substr(2)) : name;
}

std::set<std::string> AllEntries(const TScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path()))
        names.insert(entry.path().lexically_relative(dir.path()).string());
    return names;
}

class DanglingLink : public testing::TestWithParam<TDanglingCase> {};

TEST_P(DanglingLink, HasItsTargetCreatedAndStays) {
    const TDanglingCase& c = GetParam();
    TScratchDir dir;
    ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
    std::set<std::string> expected = {"sub"};
    for (const auto& [name, target] : c.links) {
        ASSERT_EQ(symlink(InScratch(dir, target).c_str(), dir.File(name).c_str()), 0);
        expected.insert(name);
    }
    std::string path = dir.File(c.links.front().first), failedName;
    auto output = TOutputFile::Open(path, true, &failedName);
    int error = errno;
    if (c.created) {
        ASSERT_NE(output, nullptr) << std::strerror(error);
        ASSERT_GE(std::fputs("new", output->stream()), 0);
        ASSERT_TRUE(output->Commit());
        EXPECT_EQ(Text(dir.File(c.created)), "new");
        expected.insert(c.created);
    } else {
        EXPECT_EQ(output, nullptr);
        EXPECT_EQ(error, ENOENT) << std::strerror(error);
        EXPECT_EQ(failedName, dir.File(c.failedName));
    }
    for (const auto& [name, target] : c.links) {
        std::error_code failed;
        EXPECT_EQ(std::filesystem::read_symlink(dir.File(name), failed).string(), InScratch(dir, target)) << name;
    }
    EXPECT_EQ(AllEntries(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(Links, DanglingLink, testing::ValuesIn(kDangling), testsupport::TRowName{});

// A link to nothing in a sticky folder anyone may write (/tmp), made by
// another user, is not followed: the system would not follow it either.
TEST(DanglingLinkInASharedFolder, OfAnotherUserIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can make a link of another user";
    TScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string shared = dir.File("shared"), link = shared + "/out.wav";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(symlink(dir.File("made.wav").c_str(), link.c_str()), 0);
    const uid_t stranger = 12345;  // neither root, nor nobody, nor the folder's owner
    ASSERT_EQ(lchown(link.c_str(), stranger, stranger), 0);
    for (bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "as root" : "as nobody");
        auto refused = [&] { return !TOutputFile::Open(link) && errno == EACCES; };
        auto result = asRoot ? std::optional<bool>(refused()) : AsNormalUser(refused);
        ASSERT_TRUE(result.has_value()) << "no user without root's rights";
        EXPECT_TRUE(*result);
        EXPECT_EQ(dir.Entries(), (std::set<std::string>{"shared"}));
    }
}

// A file written in place whose temporary can go neither beside it nor
// into $TMPDIR: the failure names that folder, not the output.
TEST(OutputFileWrittenInPlace, NamesATemporaryFolderThatCannotBeWritten) {
    TScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    std::string folder = dir.File("folder"), temporaries = dir.File("tmp"), path = folder + "/out.wav";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(temporaries.c_str(), 0555), 0);
    testsupport::WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(chown(path.c_str(), NormalUser(), NormalGroup()), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    auto named = AsNormalUser([&] {
        setenv("TMPDIR", temporaries.c_str(), 1);
        std::string failedName;
        bool refused = !TOutputFile::Open(path, true, &failedName) && errno == EACCES;
        unsetenv("TMPDIR");
        return refused && failedName == "temporary folder " + temporaries;
    });
    ASSERT_TRUE(named.has_value()) << "no user without root's rights";
    EXPECT_TRUE(*named);
    EXPECT_EQ(Text(path), "old");
}

// A replaced file's extended attributes and ACL as getfattr and getfacl
// show them are the same after the run: the temporary takes them before
// the rename. Where it cannot (an attribute only root may set, a file
// system without them), the file is written in place and keeps them.
struct TAttributeCase {
    const char* name;
    std::vector<std::vector<std::string>> set;  // commands; "%" stands for the file, "@" its folder
    int setError = 0;  // the temporary's fsetxattr fails with it
    const char* acl = nullptr;  // what getfacl -c shows, as setfacl documents it
};

void PrintTo(const TAttributeCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kAcl = {"setfacl", "-m", "u:nobody:rw", "%"};
const std::vector<std::string> kComment = {"setfattr", "-n", "user.comment", "-v", "kept", "%"};
const char kAclShown[] = "user::rw-\nuser:nobody:rw-\ngroup::r--\nmask::rw-\nother::---\n\n";

const TAttributeCase kAttributes[] = {
    {"AclAndItsMaskAreKept", {kAcl}, 0, kAclShown},
    {"UserAttributeIsKept", {kComment}},
    {"AclAndUserAttributeAreKept", {kAcl, kComment}, 0, kAclShown},
    {"AttributeOnlyRootMaySetIsKeptInPlace", {kComment}, EPERM},
    {"FileSystemWithoutAttributesKeepsThemInPlace", {kAcl, kComment}, ENOTSUP, kAclShown},
    // The file had none: the one a new file takes from its folder is not kept.
    {"FolderDefaultAclIsNotTaken", {{"setfacl", "-d", "-m", "u:nobody:rw", "@"}}, 0,
     "user::rw-\ngroup::r--\nother::---\n\n"},
};

// A tmpfs, unmounted again at the end.
class TMountedTmpfs {
public:
    explicit TMountedTmpfs(const std::string& at) : at_(at) {
        mkdir(at_.c_str(), 0700);
        mounted_ = mount("tavrelle-xattr", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
    }
    ~TMountedTmpfs() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }

private:
    std::string at_;
    bool mounted_ = false;
};

bool TakesUserAttributes(const std::string& folder) {
    std::string probe = folder + "/probe";
    testsupport::WriteBytes(probe, "");
    bool takes = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    unlink(probe.c_str());
    return takes;
}

testsupport::TChildResult RunOn(std::vector<std::string> command, const std::string& path) {
    for (auto& word : command)
        if (word == "%" || word == "@") word = word == "%" ? path : std::filesystem::path(path).parent_path().string();
    return testsupport::Run(command);
}

class ReplacedFileAttributes : public testing::TestWithParam<TAttributeCase> {};

TEST_P(ReplacedFileAttributes, AreTheSameAfterTheRun) {
    const TAttributeCase& c = GetParam();
    TScratchDir dir;
    std::string folder = dir.path();
    std::unique_ptr<TMountedTmpfs> disk;
    if (!TakesUserAttributes(folder)) {
        if (geteuid() != 0) GTEST_SKIP() << "the scratch folder's file system takes no user.* attributes";
        disk = std::make_unique<TMountedTmpfs>(dir.File("disk"));
        folder = dir.File("disk");
        if (!disk->Mounted() || !TakesUserAttributes(folder))
            GTEST_SKIP() << "no file system with user.* attributes could be had here";
    }
    std::string path = folder + "/out.wav";
    testsupport::WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    for (const auto& command : c.set) {
        auto set = RunOn(command, path);
        ASSERT_EQ(set.status, 0) << command[0] << ": " << set.err;
    }
    const std::vector<std::string> dump = {"getfattr", "-d", "-m", "-", "%"}, acl = {"getfacl", "-c", "%"};
    std::string attributesBefore = RunOn(dump, path).out, aclBefore = RunOn(acl, path).out;
    if (c.acl) {
        EXPECT_EQ(aclBefore, c.acl);
    }
    TStatus before = StatusOf(path);
    failingCall = "fsetxattr";
    failingError = c.setError;
    bool committed = WriteAndCommit(path);
    failingError = 0;
    ASSERT_TRUE(committed) << std::strerror(errno);
    TStatus after = StatusOf(path);
    EXPECT_EQ(Text(path), "new");
    EXPECT_EQ(RunOn(dump, path).out, attributesBefore);
    EXPECT_EQ(RunOn(acl, path).out, aclBefore);
    EXPECT_EQ(after.info.st_mode, before.info.st_mode);
    // Renamed over the file, unless the attributes could not go along.
    EXPECT_EQ(after.info.st_ino == before.info.st_ino, c.setError != 0);
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "out.wav");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    // The same for a user without root's rights, in a child as nobody.
    disk.reset();
    if (geteuid() == 0) testsupport::RanAsNormalUser();
}

INSTANTIATE_TEST_SUITE_P(Attributes, ReplacedFileAttributes, testing::ValuesIn(kAttributes), testsupport::TRowName{});

// An attribute only root may set (security.*, other than a label the
// system gives): root's replacement takes it along; a user's is written in
// place, so the file keeps it all the same.
TEST(ReplacedFileWithAnAttributeOnlyRootMaySet, KeepsItForRootAndForAUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can set a security.* attribute";
    TScratchDir dir;
    chmod(dir.path().c_str(), 0777);
    std::string path = dir.File("out.wav");
    const char kName[] = "security.tavrelle-test";
    for (bool asRoot : {true, false}) {
        SCOPED_TRACE(asRoot ? "as root" : "as nobody");
        testsupport::WriteBytes(path, "old");
        ASSERT_EQ(chown(path.c_str(), NormalUser(), NormalGroup()), 0);
        if (setxattr(path.c_str(), kName, "kept", 4, 0) != 0)
            GTEST_SKIP() << "the scratch folder's file system takes no security.* attribute: " << std::strerror(errno);
        TStatus before = StatusOf(path);
        auto committed = asRoot ? std::optional<bool>(WriteAndCommit(path)) : AsNormalUser([&] { return WriteAndCommit(path); });
        ASSERT_TRUE(committed.has_value()) << "no user without root's rights";
        EXPECT_TRUE(*committed);
        EXPECT_EQ(Text(path), "new");
        char value[16] = "";
        EXPECT_EQ(getxattr(path.c_str(), kName, value, sizeof value), 4);
        EXPECT_EQ(std::string(value), "kept");
        EXPECT_EQ(StatusOf(path).info.st_ino == before.info.st_ino, !asRoot) << "renamed only by root";
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"out.wav"});
    }
}

// The file found when the output was opened is the one written: a name that
// leads elsewhere by the commit fails it, and nothing is written anywhere.
struct TChangedNameCase {
    const char* name;
    std::function<void(const TScratchDir&)> change;  // what happens to out.wav during the run
    std::set<std::string> entries;                    // what the folder holds afterwards
};

void PrintTo(const TChangedNameCase& c, std::ostream* out) { *out << c.name; }

const TChangedNameCase kChangedNames[] = {
    {"ALinkToAnotherFile",
     [](const TScratchDir& dir) {
         unlink(dir.File("out.wav").c_str());
         ASSERT_EQ(symlink("victim.txt", dir.File("out.wav").c_str()), 0);
     },
     {"out.wav", "other.wav", "victim.txt"}},
    {"AnotherFileRenamedOverIt",
     [](const TScratchDir& dir) {
         testsupport::WriteBytes(dir.File("swap"), "victim");
         rename(dir.File("swap").c_str(), dir.File("out.wav").c_str());
     },
     {"out.wav", "other.wav", "victim.txt"}},
    {"TheNameRemoved", [](const TScratchDir& dir) { unlink(dir.File("out.wav").c_str()); },
     {"other.wav", "victim.txt"}},
};

class OutputCopiedIntoAFileWhoseNameChanged : public testing::TestWithParam<TChangedNameCase> {};

TEST_P(OutputCopiedIntoAFileWhoseNameChanged, FailsAndWritesNothing) {
    TScratchDir dir;
    std::string path = dir.File("out.wav");
    testsupport::WriteBytes(path, kShorter);
    testsupport::WriteBytes(dir.File("victim.txt"), "victim");
    ASSERT_EQ(link(path.c_str(), dir.File("other.wav").c_str()), 0);
    auto output = TOutputFile::Open(path, false);
    ASSERT_NE(output, nullptr);
    ASSERT_GE(std::fputs(kNew, output->stream()), 0);
    GetParam().change(dir);
    errno = 0;
    EXPECT_FALSE(output->Commit());
    EXPECT_EQ(errno, ESTALE) << std::strerror(errno);
    EXPECT_TRUE(output->NameChanged());
    EXPECT_EQ(Text(dir.File("victim.txt")), "victim");
    EXPECT_EQ(Text(dir.File("other.wav")), kShorter);
    if (GetParam().entries.count("out.wav")) {
        EXPECT_EQ(Text(path), "victim");
    }
    EXPECT_EQ(dir.Entries(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Changes, OutputCopiedIntoAFileWhoseNameChanged, testing::ValuesIn(kChangedNames),
                         testsupport::TRowName{});

// An output may not be named by nothing.
TEST(OutputFileNamedByNothing, IsMissing) {
    errno = 0;
    EXPECT_EQ(TOutputFile::Open(""), nullptr);
    EXPECT_EQ(errno, ENOENT) << std::strerror(errno);
}

}  // namespace
