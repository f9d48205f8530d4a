// The life of an output beyond one run: a name reaching the tool's own
// standard output is written as that stream, what a killed run leaves is
// removed by the next run in its folder, an existing file copied into in
// place is the one found at the start, and a copy cut off by SIGKILL keeps
// the complete result beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FailingCalls.h"
#include "TestSupport.h"

namespace {

using testsupport::TScratchDir;

// Each row pairs a name given as OUTPUT with the way the child's standard output was opened
// beforehand, since the written bytes must land after existing text in one case and from the start
// of the file in the other.
struct TStreamCase {
    const char* name;
    const char* output;  // the name given as OUTPUT
    bool append;         // standard output opened as the shell's >> does
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's raw bytes.
void PrintTo(const TStreamCase& c, std::ostream* out) { *out << c.name; }

const TStreamCase kStreams[] = {
    {"DevStdoutAppendedAfterTheLog", "/dev/stdout", true},
    {"DevFdOneAppendedAfterTheLog", "/dev/fd/1", true},
    {"ProcSelfFdOneAppendedAfterTheLog", "/proc/self/fd/1", true},
    {"DevStdoutWrittenIntoTheOpenFile", "/dev/stdout", false},
};

class OwnDescriptorOutput : public testing::TestWithParam<TStreamCase> {};

// A first run into an ordinary file gives the reference bytes; a second run of the same input goes
// to standard output, redirected to the log, and must add exactly those bytes.
TEST_P(OwnDescriptorOutput, IsWrittenAsTheStreamNeverRenamedOver) {
    const TStreamCase& c = GetParam();
    TScratchDir dir;
    std::string input = dir.File("in.wav"), expected = dir.File("expected.wav"), log = dir.File("log.txt");
    testsupport::TBytes data(40000);
    // The product is shifted, then cut to its low byte: i = 1 gives 40503 >> 7 = 316, stored as
    // 60, and i = 2 gives 632, stored as 120. Varied data lets the comparison notice blocks that
    // are lost or out of order.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 40503u >> 7);
    testsupport::WriteWave(input, CanonicalWaveHeader(16, 2, 44100, std::uint32_t(data.size())), data);
    ASSERT_EQ(testsupport::RunTool({"--quiet", input, expected}).status, 0);
    const std::string before = c.append ? "earlier lines of the log\n" : "";
    testsupport::WriteBytes(log, before);
    // The inode is noted before the run because a file renamed over the log would carry the same
    // name but another inode.
    struct stat original;
    ASSERT_EQ(stat(log.c_str(), &original), 0);

    testsupport::TChildOptions options;
    (c.append ? options.appendTo : options.outputTo) = log;
    auto result = testsupport::RunTool({"--quiet", input, c.output}, options);
    EXPECT_EQ(result.status, 0) << result.err;

    struct stat after;
    ASSERT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, original.st_ino) << "the log was replaced";
    std::string written = testsupport::ReadText(log), wanted = before;
    wanted.append(testsupport::ReadText(expected));
    EXPECT_EQ(written.size(), wanted.size());
    EXPECT_TRUE(written == wanted) << "the log holds other bytes than its lines and the output";
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "expected.wav", "log.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Outputs, OwnDescriptorOutput, testing::ValuesIn(kStreams), testsupport::TRowName{});

// Polls up to 1000 times with 10 ms between tries, so it gives up after roughly ten seconds plus
// the time the condition itself takes.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::set<std::string> Temporaries(const TScratchDir& dir) {
    std::set<std::string> names;
    for (const auto& name : dir.Entries())
        if (name.starts_with(".tavrelle-")) names.insert(name);
    return names;
}

// Nothing can clean up after SIGKILL (or a power cut) in the run itself;
// the next run writing in that folder finds the temporary abandoned.
TEST(KilledRun, LeavesATemporaryThatTheNextRunInItsFolderRemoves) {
    TScratchDir dir;
    std::string fifo = dir.File("in.wav"), input = dir.File("second.in");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening for both reading and writing does not wait for a peer on Linux, and the descriptor
    // held here keeps the tool from seeing the end of its input.
    int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    // The header announces 1048576 data bytes but only 8192 follow it. The 8236 bytes fit in a
    // default Linux pipe buffer, so the write below completes before there is a reader, and the
    // tool is then left waiting in mid-run.
    auto start = testsupport::HeaderBytes(CanonicalWaveHeader(16, 2, 44100, 1 << 20));
    start.resize(44 + 8192, 0);
    ASSERT_EQ(write(writer, start.data(), start.size()), ssize_t(start.size()));
    {
        testsupport::TChild tool({testsupport::ToolPath(), "--quiet", fifo, dir.File("out.wav")});
        // The kill must come after the temporary appears; an earlier one would leave nothing for
        // the next run to remove.
        ASSERT_TRUE(WaitFor([&] { return !Temporaries(dir).empty(); })) << "the run never started writing";
        tool.Signal(SIGKILL);
        EXPECT_EQ(tool.Wait().signal, SIGKILL);
    }
    // Closed only once the tool is dead, as closing it sooner would end the input and let the run
    // finish.
    close(writer);
    ASSERT_EQ(Temporaries(dir).size(), 1u) << "SIGKILL leaves the temporary";

    testsupport::WriteWave(input, CanonicalWaveHeader(16, 2, 44100, 4000), testsupport::TBytes(4000, 1));
    auto result = testsupport::RunTool({"--quiet", input, dir.File("second.wav")});
    EXPECT_EQ(result.status, 0) << result.err;
    // The in.wav listed here is the fifo itself; neither out.wav nor the temporary of the killed
    // run may remain.
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in.wav", "second.in", "second.wav"}));
}

// A FIFO input held open, so that the run waits for the rest of its data
// once the output is open.
class THeldInput {
public:
    THeldInput(const std::string& path, const testsupport::TBytes& wave) : wave_(wave) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        writer_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(writer_, 0);
        EXPECT_EQ(write(writer_, wave_.data(), 44), 44);
    }
    ~THeldInput() { Finish(); }
    void Finish() {
        if (writer_ < 0) return;
        EXPECT_EQ(write(writer_, wave_.data() + 44, wave_.size() - 44), ssize_t(wave_.size() - 44));
        close(writer_);
        writer_ = -1;
    }

private:
    testsupport::TBytes wave_;
    int writer_ = -1;
};

testsupport::TBytes LoudWave(std::uint32_t dataBytes) {
    testsupport::TBytes wave = testsupport::HeaderBytes(CanonicalWaveHeader(16, 2, 44100, dataBytes));
    for (std::uint32_t i = 0; i < dataBytes; ++i) wave.push_back(std::uint8_t(i * 40503u >> 7));
    return wave;
}

// An output with another link is copied into in place at the end of the
// run; what its name leads to by then, if not that file, is never written.
struct TSwapCase {
    const char* name;
    std::function<void(const TScratchDir&)> swap;
};

void PrintTo(const TSwapCase& c, std::ostream* out) { *out << c.name; }

const TSwapCase kSwaps[] = {
    {"ALinkToAnotherFile",
     [](const TScratchDir& dir) {
         ASSERT_EQ(unlink(dir.File("out.wav").c_str()), 0);
         ASSERT_EQ(symlink("victim.txt", dir.File("out.wav").c_str()), 0);
     }},
    {"AnotherFileMovedOverIt",
     [](const TScratchDir& dir) {
         testsupport::WriteBytes(dir.File("swap"), "another file");
         ASSERT_EQ(rename(dir.File("swap").c_str(), dir.File("out.wav").c_str()), 0);
     }},
    {"TheNameRemoved", [](const TScratchDir& dir) { ASSERT_EQ(unlink(dir.File("out.wav").c_str()), 0); }},
};

class OutputSwappedDuringTheRun : public testing::TestWithParam<TSwapCase> {};

TEST_P(OutputSwappedDuringTheRun, FailsTheRunAndWritesNothing) {
    TScratchDir dir;
    std::string output = dir.File("out.wav");
    testsupport::WriteBytes(output, "the earlier output");
    ASSERT_EQ(link(output.c_str(), dir.File("other.wav").c_str()), 0);
    testsupport::WriteBytes(dir.File("victim.txt"), "victim");
    THeldInput input(dir.File("in.wav"), LoudWave(40000));
    testsupport::TChild tool({testsupport::ToolPath(), "--quiet", dir.File("in.wav"), output});
    ASSERT_TRUE(WaitFor([&] { return !Temporaries(dir).empty(); })) << "the run never opened its output";
    GetParam().swap(dir);
    // What each name shows once swapped (the input, a FIFO, is not read here).
    std::set<std::string> swapped = dir.Entries();
    std::map<std::string, std::string> shown;
    for (const char* name : {"out.wav", "other.wav", "victim.txt"})
        if (swapped.count(name)) shown[name] = testsupport::ReadText(dir.File(name));
    input.Finish();
    auto result = tool.Wait();
    EXPECT_EQ(result.status, 3);  // worth a retry
    EXPECT_EQ(result.err, "File Error: Output file cannot be written (Changed during the run: " + output + ")\n");
    std::erase_if(swapped, [](const std::string& name) { return name.starts_with(".tavrelle-"); });
    EXPECT_EQ(dir.Entries(), swapped) << "a temporary or another name was left";
    for (const auto& [name, text] : shown) EXPECT_EQ(testsupport::ReadText(dir.File(name)), text) << name;
    EXPECT_EQ(shown["other.wav"], "the earlier output");
}

INSTANTIATE_TEST_SUITE_P(Swaps, OutputSwappedDuringTheRun, testing::ValuesIn(kSwaps), testsupport::TRowName{});

// SIGKILL while a result is copied into an existing file (its other link
// keeps it from a rename) cuts the copy short: the complete result stays
// beside it under a name that says whose it is, no later run removes it,
// and copying it over the file restores both names.
TEST(KilledDuringTheCopyIntoAFile, KeepsTheCompleteResultToRecoverFrom) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    TScratchDir dir;
    std::string input = dir.File("in.wav"), output = dir.File("out.wav"), other = dir.File("other.wav");
    testsupport::WriteBytes(input, LoudWave(3u << 20));
    ASSERT_EQ(testsupport::RunTool({"--quiet", input, dir.File("complete.wav")}).status, 0);
    testsupport::TBytes complete = testsupport::ReadBytes(dir.File("complete.wav"));
    std::filesystem::remove(dir.File("complete.wav"));
    const testsupport::TBytes earlier(300, 7);
    testsupport::WriteBytes(output, earlier);
    ASSERT_EQ(link(output.c_str(), other.c_str()), 0);
    // The copy's writes are the run's last: the one before the last is where it is cut.
    std::string counts = dir.File("counts");
    ASSERT_EQ(testsupport::RunToolFailing({.call = "none", .countTo = counts.c_str()}, {"--quiet", input, output}).status, 0);
    std::string made = testsupport::ReadText(counts);
    std::filesystem::remove(counts);
    auto at = made.find("pwrite ");
    ASSERT_NE(at, std::string::npos) << made;
    long writes = std::stol(made.substr(at + 7));
    ASSERT_GE(writes, 3) << "the copy takes more than one write";
    testsupport::WriteBytes(output, earlier);

    auto killed = testsupport::RunToolFailing({.call = "none", .killCall = "pwrite", .killAt = writes - 1},
                                              {"--quiet", input, output});
    ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
    testsupport::TBytes cut = testsupport::ReadBytes(output);
    EXPECT_FALSE(cut == earlier || cut == complete) << "the copy was not cut short";
    std::set<std::string> kept;
    for (const auto& name : dir.Entries())
        if (name.starts_with("out.wav.tavrelle-recover-")) kept.insert(name);
    ASSERT_EQ(kept.size(), 1u) << "no complete result beside the file";
    std::string recovery = dir.File(*kept.begin());
    EXPECT_TRUE(testsupport::ReadBytes(recovery) == complete) << "the kept result is not complete";

    testsupport::WriteWave(dir.File("second.in"), CanonicalWaveHeader(16, 2, 44100, 4000), testsupport::TBytes(4000, 1));
    ASSERT_EQ(testsupport::RunTool({"--quiet", dir.File("second.in"), dir.File("second.wav")}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(recovery)) << "the next run in the folder removed the kept result";

    ASSERT_EQ(testsupport::Run({"cp", recovery, output}).status, 0);
    EXPECT_TRUE(testsupport::ReadBytes(output) == complete);
    EXPECT_TRUE(testsupport::ReadBytes(other) == complete) << "the other name was not restored";
}

// The flushes a run asks of the system, counted by strace: the output and
// its folder for each file, none with --no-sync.
struct TSyncCountCase {
    const char* name;
    bool batch;
    bool noSync;
    // Two flushes for each output, so the batch of three inputs expects 6.
    int expected;
};

void PrintTo(const TSyncCountCase& c, std::ostream* out) { *out << c.name; }

const TSyncCountCase kSyncCounts[] = {
    {"OneFileRunFlushesItsOutputAndFolder", false, false, 2},
    {"OneFileRunWithNoSyncFlushesNothing", false, true, 0},
    // And the output folder it made, in its parent.
    {"BatchFlushesEachOutputAndFolder", true, false, 7},
    {"BatchWithNoSyncFlushesNothing", true, true, 0},
};

class SyncOption : public testing::TestWithParam<TSyncCountCase> {};

TEST_P(SyncOption, DecidesWhetherEachOutputIsFlushed) {
    const TSyncCountCase& c = GetParam();
    // Tracing a trivial program also catches a strace that is installed but not permitted to
    // trace.
    if (testsupport::Run({"strace", "-o", "/dev/null", "true"}).status != 0) GTEST_SKIP() << "no working strace";
    TScratchDir dir;
    // LeakSanitizer cannot work under ptrace; the rest of a sanitizer build's checks still run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appended last, so it overrides an earlier detect_leaks while the caller's other options stay
    // in force.
    std::string noLeakCheck = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0";
    // The -f option follows threads and child processes too, without which flushes made by batch
    // workers would go uncounted; -E sets the variable for the traced tool only.
    std::vector<std::string> args = {"strace", "-f", "-qq", "-E", noLeakCheck, "-e",
                                      "trace=fsync,fdatasync,sync_file_range,syncfs", "-o", dir.File("calls"),
                                      testsupport::ToolPath(), "--quiet"};
    if (c.noSync) args.push_back("--no-sync");
    std::vector<std::string> inputs;
    for (int i = 0; i < (c.batch ? 3 : 1); ++i) {
        inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
        testsupport::WriteWave(inputs.back(), CanonicalWaveHeader(16, 2, 44100, 4000), testsupport::TBytes(4000, 3));
    }
    if (c.batch) {
        args.insert(args.end(), {"-j", "2", "--output-dir", dir.File("out")});
        args.insert(args.end(), inputs.begin(), inputs.end());
    } else {
        args.insert(args.end(), {inputs[0], dir.File("out.wav")});
    }
    auto result = testsupport::Run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    std::string calls = testsupport::ReadText(dir.File("calls"));
    int count = 0;
    // The opening parenthesis is part of the search so that a call strace splits in two counts
    // once: "fsync(3 <unfinished ...>" matches, "<... fsync resumed>" does not. The same text also
    // finds fdatasync.
    for (std::size_t at = calls.find("sync("); at != std::string::npos; at = calls.find("sync(", at + 1)) ++count;
    EXPECT_EQ(count, c.expected) << calls;
}

INSTANTIATE_TEST_SUITE_P(Runs, SyncOption, testing::ValuesIn(kSyncCounts), testsupport::TRowName{});

}  // namespace
