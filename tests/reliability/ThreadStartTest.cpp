// Threads the system refuses to start (a process or memory limit): the run
// goes on with those that did start, down to the calling thread alone, and
// writes the same bytes as on one thread.
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailingCalls.h"
#include "ReliabilityFixture.h"

namespace reliability {
namespace {

using testsupport::RunToolFailing;
using testsupport::TFailPlan;

// 200000 frames of two 16-bit samples, 4 bytes a frame: about 4.5 seconds at 44100 Hz.
constexpr std::size_t kDataBytes = 200000 * 4;
constexpr std::size_t kBatchFiles = 24;
const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";

// firstRefused and refusals become the at and times of a TFailPlan. With 2 and 1 only the second
// start fails and the third works again; with 4 and 0 three threads start and none after them.
struct TThreadRow {
    const char* name;
    long firstRefused;  // the first thread start that fails
    long refusals;      // how many from there; 0: every later one
    bool batch;         // -j 8 over kBatchFiles files, else one file on 8 threads
    bool precise = false;
};

// GoogleTest finds this by argument-dependent lookup and prints a row's name instead of its raw
// bytes.
void PrintTo(const TThreadRow& row, std::ostream* os) { *os << row.name; }

const TThreadRow kRows[] = {
    {"NoThreadStartsForOneFile", 1, 0, false},
    {"ThreeThreadsStartForOneFile", 4, 0, false},
    {"OneThreadRefusedForOneFile", 2, 1, false},
    {"NoWorkerStartsForABatch", 1, 0, true},
    {"TwoWorkersStartForABatch", 3, 0, true},
    {"NoThreadStartsForOnePreciseFile", 1, 0, false, true},
    {"OneThreadRefusedForOnePreciseFile", 2, 1, false, true},
};

class ThreadStart : public ::testing::TestWithParam<TThreadRow> {
protected:
    void SetUp() override {
        if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
        fs::create_directory(dir.File("in"));
        // Each input is 1000 bytes, or 250 whole frames, shorter than the one before, from 800000
        // down to 777000, so no two are alike.
        for (std::size_t i = 0; i < kBatchFiles; ++i)
            WriteBytes(Input(i), WaveFile(CanonicalWaveHeader(16, 2, 44100, std::uint32_t(kDataBytes)), kDataBytes - i * 1000));
    }

    std::string Input(std::size_t i) const { return dir.File("in/" + std::to_string(i) + ".wav"); }

    // parallel is the thread count for a single file but the number of workers for a batch; out is
    // a file in the first case and a folder in the second.
    std::vector<std::string> Arguments(bool batch, const std::string& out, const char* parallel,
                                       bool precise = false) const {
        std::vector<std::string> args = {"-q", kGains};
        if (precise) args.push_back("--design=precise");
        if (!batch) {
            args.insert(args.end(), {std::string("--threads=") + parallel, Input(0), out});
            return args;
        }
        args.insert(args.end(), {"-j", parallel, "--output-dir", out});
        for (std::size_t i = 0; i < kBatchFiles; ++i) args.push_back(Input(i));
        return args;
    }

    TScratchDir dir;
};

TEST_P(ThreadStart, RefusedThreadsLeaveTheRunToTheOthersWithTheSameBytes) {
    const TThreadRow& row = GetParam();
    std::string reference = dir.File(row.batch ? "reference" : "reference.wav");
    std::string out = dir.File(row.batch ? "out" : "out.wav");
    // One thread and no failure plan; apart from that and the output path, the second run gets the
    // same arguments.
    auto alone = RunTool(Arguments(row.batch, reference, "1", row.precise));
    ASSERT_EQ(alone.status, 0) << alone.err;

    TFailPlan plan = {.call = "pthread_create", .at = row.firstRefused, .times = row.refusals, .error = EAGAIN};
    auto result = RunToolFailing(plan, Arguments(row.batch, out, "8", row.precise));
    // Checked before the status, which says nothing when a signal, such as the abort after an
    // uncaught exception, ended the tool.
    ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
    EXPECT_EQ(result.status, 0) << result.err;
    if (!row.batch) {
        EXPECT_EQ(ReadBytes(out), ReadBytes(reference));
        return;
    }
    for (std::size_t i = 0; i < kBatchFiles; ++i) {
        std::string name = std::to_string(i) + ".wav";
        EXPECT_EQ(ReadBytes((fs::path(out) / name).string()), ReadBytes((fs::path(reference) / name).string())) << name;
    }
    // The loop has looked only at expected names; the count catches anything extra beside them.
    EXPECT_EQ(dir.Entries("out").size(), kBatchFiles) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Rows, ThreadStart, ::testing::ValuesIn(kRows), testsupport::TRowName{});

// The same under a real limit: 64 MiB of address space holds the tool and
// its buffers but not 64 thread stacks.
TEST_F(ThreadStart, MemoryLimitRefusesThreadsNotTheRun) {
    // This test has no row, so GetParam() must not be called here.
    if (!testsupport::kSanitizers.empty()) GTEST_SKIP() << "a sanitizer's runtime needs more address space than that";
    auto alone = RunTool(Arguments(false, dir.File("reference.wav"), "1"));
    ASSERT_EQ(alone.status, 0) << alone.err;
    // ulimit -v counts KiB: 65536 of them are 64 MiB. The argument after the script becomes $0,
    // here the tool, and the rest become $@. exec puts the tool in the shell's place, so its own
    // exit status or signal reaches Run().
    std::vector<std::string> argv = {"sh", "-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", testsupport::ToolPath()};
    for (const std::string& arg : Arguments(false, dir.File("out.wav"), "64")) argv.push_back(arg);
    auto limited = testsupport::Run(argv);
    ASSERT_TRUE(limited.exited) << "ended by signal " << limited.signal;
    EXPECT_EQ(limited.status, 0) << limited.err;
    EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("reference.wav")));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"in", "out.wav", "reference.wav"}));
}

}  // namespace
}  // namespace reliability
