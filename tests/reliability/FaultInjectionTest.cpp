// Every file call of a run made to fail, one at a time, with the errors
// that call really gives: afterwards the output name holds the earlier file
// or the complete new one, nothing is left beside it, the input is as it
// was, and the exit status and message say what happened. The calls are
// those the tool makes through the C library's exported functions (stdio's
// own inner reads and writes are reached through fread, fwrite, fflush and
// fclose); a first run counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "FailingCalls.h"
#include "RowNames.h"
#include "ReliabilityFixture.h"

namespace reliability {
namespace {

using testsupport::RunToolFailing;
using testsupport::TFailPlan;

struct TCallErrors {
    const char* call;
    std::vector<int> errors;
};

// What each call fails with on a real system: a bad sector, a full disk, a
// quota, a file system turned read-only, no locks left, a name taken.
const std::vector<TCallErrors> kCalls = {
    {"read", {EIO}},         {"pread", {EIO}},         {"fread", {EIO}},           {"open", {EACCES, EMFILE}},
    {"openat", {EACCES, ENOSPC, EROFS}},               {"close", {EIO}},           {"write", {ENOSPC, EIO}},
    {"pwrite", {ENOSPC, EDQUOT, EIO}},                 {"fsync", {EIO, ENOSPC}},   {"fdatasync", {EIO}},
    {"ftruncate", {EIO}},    {"fallocate", {ENOSPC}},  {"flock", {ENOLCK}},        {"fchmod", {EPERM}},
    {"fchown", {EPERM}},     {"rename", {EIO}},        {"renameat", {EIO, EXDEV, EROFS}},
    {"unlink", {EIO}},       {"unlinkat", {EIO}},      {"linkat", {EIO}},          {"fwrite", {EIO, ENOSPC}},
    {"fflush", {EIO, ENOSPC}},                         {"fclose", {EIO}},
};

struct TRunRow {
    const char* name;
    std::vector<std::string> options;
    // The earlier output has a second name, so it is overwritten in place.
    bool linked = false;
    // What every fallocate fails with besides (EOPNOTSUPP: ext2), 0: none.
    int noRoomAside = 0;
    // The input has a chunk before its data larger than a reading holds,
    // and one behind it; and comes on standard input through a pipe.
    bool largeChunk = false;
    bool throughPipe = false;
};

// 16-bit stereo, a JUNK chunk past what a reading holds before the data
// (copied as a range of the file, or spooled from a pipe), a LIST behind.
TBytes LargeChunkFile() {
    TBytes file = WaveFile(CanonicalWaveHeader(16, 2, 44100, 40000 * 4), 40000 * 4);
    std::size_t junkBytes = (16 << 20) + 3;
    TBytes junk = {'J', 'U', 'N', 'K', std::uint8_t(junkBytes), std::uint8_t(junkBytes >> 8),
                   std::uint8_t(junkBytes >> 16), std::uint8_t(junkBytes >> 24)};
    for (std::size_t i = 0; i <= junkBytes; ++i) junk.push_back(std::uint8_t(i % 253));
    file.insert(file.begin() + 36, junk.begin(), junk.end());
    TBytes list = {'L', 'I', 'S', 'T', 5, 0, 0, 0, 'I', 'N', 'F', 'O', '!', 0};
    file.insert(file.end(), list.begin(), list.end());
    std::uint32_t riff = std::uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
    return file;
}

void PrintTo(const TRunRow& row, std::ostream* os) { *os << row.name; }

class FaultInjection : public ::testing::TestWithParam<TRunRow> {
protected:
    void SetUp() override {
        if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
        if (GetParam().largeChunk) WriteBytes(input, LargeChunkFile());
        else WriteBytes(input, WaveFile(CanonicalWaveHeader(16, 2, 44100, 40000 * 4), 40000 * 4));
        earlier = WaveFile(CanonicalWaveHeader(8, 1, 8000, 300), 300);
        inputBytes = ReadBytes(input);
    }

    std::vector<std::string> Args() const {
        std::vector<std::string> args = {"-q", "--gains=6,4,2,0,-3,0,3,-6,-12"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.insert(args.end(), {GetParam().throughPipe ? "-" : input, output});
        return args;
    }

    TChildOptions Streams() const {
        TChildOptions options;
        if (!GetParam().throughPipe) return options;
        options.input = std::string(inputBytes.begin(), inputBytes.end());
        options.inputThroughPipe = true;
        return options;
    }

    // The earlier output under its name, and a second name when the row links it.
    void PutEarlierOutput() {
        std::filesystem::remove(linkedName);
        WriteBytes(output, earlier);
        if (GetParam().linked) std::filesystem::create_hard_link(output, linkedName);
    }

    std::set<std::string> Expected() const {
        if (GetParam().linked) return {"in.wav", "out.wav", "other-name.wav"};
        return {"in.wav", "out.wav"};
    }

    // How often the run makes each call, from a run that fails none.
    std::map<std::string, long> CountCalls() {
        PutEarlierOutput();
        std::string counts = dir.File("counts.txt");
        auto result = RunToolFailing({.call = "none", .countTo = counts.c_str(), .noRoomAside = GetParam().noRoomAside},
                                     Args(), Streams());
        EXPECT_EQ(result.status, 0) << result.err;
        complete = ReadBytes(output);
        std::map<std::string, long> made;
        std::ifstream lines(counts);
        std::string name;
        long n;
        while (lines >> name >> n) made[name] = n;
        std::filesystem::remove(counts);
        return made;
    }

    // A copy into the file cut short keeps the complete result beside it and
    // says where; it goes once seen. Only its removal may fail unsaid.
    void CheckKeptResult(const testsupport::TChildResult& result) {
        for (const std::string& name : dir.Entries()) {
            if (name.find(".tavrelle-recover-") == std::string::npos) continue;
            EXPECT_TRUE(GetParam().linked) << name << " beside a renamed output";
            EXPECT_TRUE(ReadBytes(dir.File(name)) == complete) << "the kept result is not complete";
            if (result.status != 0) {
                EXPECT_NE(result.err.find("the complete result is kept in " + dir.File(name)), std::string::npos)
                    << result.err;
            }
            std::filesystem::remove(dir.File(name));
            return;
        }
        // Nothing kept: a failed copy into the file left it as it was.
        if (GetParam().linked && result.err.find(kOutputNotWrittenWarning) != std::string::npos) {
            EXPECT_TRUE(ReadBytes(output) == earlier) << "the file changed though nothing was kept: " << result.err;
        }
    }

    TScratchDir dir;
    std::string input = dir.File("in.wav"), output = dir.File("out.wav"), linkedName = dir.File("other-name.wav");
    TBytes earlier, inputBytes, complete;
};

TEST_P(FaultInjection, EveryFailedCallLeavesTheEarlierOrTheCompleteFileAndSaysWhy) {
    std::map<std::string, long> made = CountCalls();
    ASSERT_FALSE(complete.empty());
    long runs = 0;
    for (const TCallErrors& entry : kCalls) {
        long count = made.count(entry.call) ? made[entry.call] : 0;
        for (int error : entry.errors)
            for (long k = 1; k <= count; ++k) {
                SCOPED_TRACE(std::string(entry.call) + " #" + std::to_string(k) + " " + std::strerror(error));
                PutEarlierOutput();
                auto result = RunToolFailing(
                    {.call = entry.call, .at = k, .error = error, .noRoomAside = GetParam().noRoomAside}, Args(),
                    Streams());
                ++runs;
                ASSERT_TRUE(result.exited) << "signal " << result.signal;
                CheckKeptResult(result);
                // 3: a file that could not be read or written, worth a retry.
                EXPECT_TRUE(result.status == 0 || result.status == 3) << result.status;
                EXPECT_TRUE(ReadBytes(input) == inputBytes) << "the input changed";
                // A temporary whose removal failed is unlocked once its writer is gone: the next run takes it away.
                bool leftOver = dir.Entries() != Expected() && std::string(entry.call).starts_with("unlink");
                if (!leftOver) {
                    EXPECT_EQ(dir.Entries(), Expected()) << "something beside the output";
                }
                TBytes now = ReadBytes(output);
                bool isEarlier = now == earlier, isComplete = now == complete;
                EXPECT_TRUE(isEarlier || isComplete) << "the output name holds " << now.size() << " other bytes";
                if (result.status == 0) {
                    EXPECT_TRUE(isComplete) << "success reported for an output that is not complete";
                } else {
                    EXPECT_NE(result.err.find(std::strerror(error)), std::string::npos)
                        << "the message does not say why: " << result.err;
                }
                if (leftOver) {
                    ASSERT_EQ(RunTool(Args(), Streams()).status, 0);
                    EXPECT_EQ(dir.Entries(), Expected()) << "the next run left the temporary beside the output";
                }
            }
    }
    // Every kind of call the run makes is among those failed.
    for (const auto& [name, count] : made)
        EXPECT_TRUE(std::any_of(kCalls.begin(), kCalls.end(), [&](const TCallErrors& c) { return name == c.call; }) ||
                    name == "pthread_create")
            << name << " is made but never failed";
    std::string kinds;
    for (const auto& [name, count] : made) kinds += " " + name + "x" + std::to_string(count);
    RecordProperty("FailedRuns", std::to_string(runs));
    std::printf("%ld runs, each with one failed call; calls made:%s\n", runs, kinds.c_str());
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjection,
                         ::testing::Values(TRunRow{"OneThread", {"--threads=1"}},
                                           TRunRow{"FourThreads", {"--threads=4"}},
                                           TRunRow{"StrictTwoThreads", {"--strict", "--threads=2"}},
                                           TRunRow{"OverALinkedFileInPlace", {"--threads=2"}, true},
                                           TRunRow{"OverALinkedFileInPlaceWithoutFallocate", {"--threads=2"}, true,
                                                   EOPNOTSUPP},
                                           TRunRow{"PreciseDesign", {"--design=precise", "--threads=2"}},
                                           TRunRow{"LargeChunkCopiedFromTheFile", {"--threads=2"}, false, 0, true},
                                           TRunRow{"LargeChunkSpooledFromAPipe", {"--threads=2"}, false, 0, true, true}),
                         testsupport::TRowName{});

// A temporary that another run's clean-up locks before this run does (its
// flock answers EWOULDBLOCK) is that clean-up's to remove; this run removes
// it too before it lets the name go, so none is left when the clean-up
// does not get there (a signal in between ends the process). The run goes
// on under another name and writes its output.
TEST(TemporaryTakenByAnotherCleanUp, IsRemovedAndTheRunWritesUnderAnotherName) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(CanonicalWaveHeader(16, 2, 44100, 4000 * 4), 4000 * 4));
    auto result = RunToolFailing({.call = "flock", .error = EWOULDBLOCK}, {"-q", dir.File("in.wav"), dir.File("out.wav")},
                                 {});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "out.wav"}));
    ASSERT_EQ(testsupport::Run({testsupport::ToolPath(), "-q", dir.File("in.wav"), dir.File("plain.wav")}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("plain.wav")));
}

// The order a real run asks the system for, traced: the output's last write,
// then its flush, then the rename over the name, then the folder's flush.
TEST(FlushOrder, WriteThenFsyncThenRenameThenFolderFsync) {
    if (testsupport::Run({"strace", "-o", "/dev/null", "true"}).status != 0) GTEST_SKIP() << "no working strace";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(CanonicalWaveHeader(16, 2, 44100, 40000 * 4), 40000 * 4));
    WriteBytes(dir.File("out.wav"), TBytes(100, 1));
    std::string trace = dir.File("trace.txt");
    auto result = testsupport::Run({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace, "-e",
                                    "trace=write,pwrite64,fsync,fdatasync,rename,renameat,renameat2,openat",
                                    testsupport::ToolPath(), "-q", dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::ifstream lines(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    // The temporary's descriptor, from the openat that created it; the folder's, from the one it was made in.
    auto index = [&](auto holds) -> long {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (holds(calls[i])) return long(i);
        return -1;
    };
    long created = index([](const std::string& l) { return l.find("O_CREAT") != std::string::npos &&
                                                            l.find(".tavrelle-") != std::string::npos; });
    ASSERT_GE(created, 0) << "no temporary created";
    std::string fd = calls[std::size_t(created)].substr(calls[std::size_t(created)].rfind("= ") + 2);
    std::string folder = calls[std::size_t(created)].substr(calls[std::size_t(created)].find("openat(") + 7);
    folder = folder.substr(0, folder.find(','));
    long lastWrite = -1, fileSync = -1, renamed = -1, folderSync = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string& l = calls[i];
        bool onFile = l.find("(" + fd + ",") != std::string::npos || l.find("(" + fd + ")") != std::string::npos;
        if (onFile && (l.find("pwrite64(") != std::string::npos || l.find("write(") != std::string::npos)) lastWrite = long(i);
        if (onFile && (l.find("fsync(") != std::string::npos || l.find("fdatasync(") != std::string::npos)) fileSync = long(i);
        if (l.find("rename") != std::string::npos && l.find("out.wav") != std::string::npos) renamed = long(i);
        if (l.find("fsync(" + folder + ")") != std::string::npos) folderSync = long(i);
    }
    EXPECT_GE(lastWrite, 0);
    EXPECT_GT(fileSync, lastWrite) << "the file is flushed after its last write";
    EXPECT_GT(renamed, fileSync) << "the rename comes after the file's flush";
    EXPECT_GT(folderSync, renamed) << "the folder is flushed after the rename";
}

// Over a file with another link, traced: the complete result is on the
// disk under its recovery name before the first byte of the file changes,
// and that name goes only once the file itself is flushed.
TEST(FlushOrder, InPlaceTheResultIsOnDiskUnderItsRecoveryNameUntilTheFileIs) {
    if (testsupport::Run({"strace", "-o", "/dev/null", "true"}).status != 0) GTEST_SKIP() << "no working strace";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(CanonicalWaveHeader(16, 2, 44100, 40000 * 4), 40000 * 4));
    WriteBytes(dir.File("out.wav"), TBytes(100, 1));
    ASSERT_EQ(link(dir.File("out.wav").c_str(), dir.File("other.wav").c_str()), 0);
    std::string trace = dir.File("trace.txt");
    auto result = testsupport::Run({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace, "-e",
                                    "trace=pwrite64,fsync,fdatasync,renameat,renameat2,unlinkat,openat",
                                    testsupport::ToolPath(), "-q", dir.File("in.wav"), dir.File("out.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::ifstream lines(trace);
    std::vector<std::string> calls;
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    auto has = [](const std::string& line, std::initializer_list<const char*> parts) {
        return std::all_of(parts.begin(), parts.end(), [&](const char* p) { return line.find(p) != std::string::npos; });
    };
    auto first = [&](auto holds) -> long {
        for (std::size_t i = 0; i < calls.size(); ++i)
            if (holds(calls[i])) return long(i);
        return -1;
    };
    auto last = [&](auto holds) -> long {
        for (std::size_t i = calls.size(); i-- > 0;)
            if (holds(calls[i])) return long(i);
        return -1;
    };
    auto returned = [&](long i) { return calls[std::size_t(i)].substr(calls[std::size_t(i)].rfind("= ") + 2); };
    long created = first([&](const std::string& l) { return has(l, {"openat(", "O_CREAT", ".tavrelle-"}); });
    long held = first([&](const std::string& l) { return has(l, {"openat(", "out.wav\"", "O_NOFOLLOW"}); });
    ASSERT_GE(created, 0);
    ASSERT_GE(held, 0);
    std::string temporary = returned(created), target = returned(held);
    std::string folder = calls[std::size_t(created)].substr(calls[std::size_t(created)].find("openat(") + 7);
    folder = folder.substr(0, folder.find(','));
    long renamed = first([&](const std::string& l) { return has(l, {"rename", ".tavrelle-", "out.wav.tavrelle-recover-"}); });
    long resultFlushed = last([&](const std::string& l) { return has(l, {("fsync(" + temporary + ")").c_str()}); });
    long folderFlushed = first([&](const std::string& l) { return has(l, {("fsync(" + folder + ")").c_str()}); });
    long firstCopy = first([&](const std::string& l) { return has(l, {("pwrite64(" + target + ",").c_str()}); });
    long lastCopy = last([&](const std::string& l) { return has(l, {("pwrite64(" + target + ",").c_str()}); });
    long fileFlushed = last([&](const std::string& l) { return has(l, {("fsync(" + target + ")").c_str()}); });
    long removed = first([&](const std::string& l) { return has(l, {"unlinkat(", "out.wav.tavrelle-recover-"}); });
    ASSERT_GE(renamed, 0) << "the result never took a recovery name";
    EXPECT_LT(resultFlushed, renamed) << "the result is flushed before it is renamed";
    EXPECT_GE(resultFlushed, 0);
    EXPECT_GT(folderFlushed, renamed) << "the recovery name is flushed";
    EXPECT_GT(firstCopy, folderFlushed) << "the file changes only once the recovery name is on the disk";
    EXPECT_GT(fileFlushed, lastCopy) << "the file is flushed after its copy";
    EXPECT_GT(removed, fileFlushed) << "the recovery name goes only once the file is on the disk";
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "out.wav", "other.wav", "trace.txt"}));
}

// A flushed output's pages go to the disk while the run writes: ranges in
// order, each from where the last ended, all before the final flush; an
// output left unflushed (--no-sync) is left to the system.
TEST(FlushOrder, FlushedOutputsStartTheirWritebackWhileWritten) {
    if (testsupport::Run({"strace", "-o", "/dev/null", "true"}).status != 0) GTEST_SKIP() << "no working strace";
    TScratchDir dir;
    const std::uint32_t dataBytes = 3u << 20;
    WriteBytes(dir.File("in.wav"), WaveFile(CanonicalWaveHeader(16, 2, 44100, dataBytes), dataBytes));
    struct TRow {
        const char* name;
        std::vector<std::string> options;
        bool writeback;
    };
    const TRow rows[] = {{"flushed", {}, true},
                         {"flushed, one thread", {"--threads=1"}, true},
                         {"precise", {"--design=precise", "--gains=3,0,0,0,0,0,0,0,0"}, true},
                         {"not flushed", {"--no-sync"}, false}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.name);
        std::string trace = dir.File("trace.txt");
        std::vector<std::string> args = {"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace,
                                         "-e", "trace=sync_file_range,fsync", testsupport::ToolPath(), "-q"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.insert(args.end(), {dir.File("in.wav"), dir.File("out.wav")});
        auto result = testsupport::Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::ifstream lines(trace);
        std::uint64_t next = 44;
        int ranges = 0;
        bool flushed = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("fsync(") != std::string::npos) flushed = true;
            auto at = line.find("sync_file_range(");
            if (at == std::string::npos) continue;
            unsigned long long offset = 0, length = 0;
            int fd = 0;
            ASSERT_EQ(std::sscanf(line.c_str() + at, "sync_file_range(%d, %llu, %llu,", &fd, &offset, &length), 3)
                << line;
            EXPECT_FALSE(flushed) << "after the flush: " << line;
            EXPECT_EQ(offset, next) << line;
            EXPECT_GT(length, 0u) << line;
            next = offset + length;
            ++ranges;
        }
        EXPECT_LE(next, 44 + dataBytes);
        if (row.writeback) {
            EXPECT_GE(ranges, 2);
            EXPECT_TRUE(flushed);
        } else {
            EXPECT_EQ(ranges, 0);
        }
    }
}

}  // namespace
}  // namespace reliability
