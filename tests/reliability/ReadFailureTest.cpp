// An input that cannot be read to the end of its data, or that changes
// under the run, ends the run with a warning that says why, exit status 1
// and no output; an input that merely holds less than it announces is
// silence from its end, as always.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineSizes.h"
#include "FailingCalls.h"
#include "ReliabilityFixture.h"

namespace reliability {
namespace {

using testsupport::RunToolFailing;
using testsupport::TFailPlan;

// About 18 chunks of reading, so that a failure can come in the middle.
constexpr std::size_t kDataBytes = 300000 * 4;
const WaveHeader kHeader = CanonicalWaveHeader(16, 2, 44100, kDataBytes);

std::string ReadWarning(const std::string& name) {
    return std::string(kWarningCaption) + ": " + kInputNotReadWarning + " (Input/output error: " + name + ")\n";
}

struct TReadErrorRow {
    const char* name;
    TFailPlan plan;
    std::vector<std::string> options;
    bool throughPipe;  // the input on standard input through a pipe, else by name
    bool inHeader;     // the failure comes before the format line is known
};

void PrintTo(const TReadErrorRow& row, std::ostream* os) { *os << row.name; }

std::vector<TReadErrorRow> ReadErrorRows() {
    return {
        {"PreadFailingAtTheFirstDataRead", {.call = "pread"}, {"--strict", "--threads=1"}, false, false},
        {"PreadFailingMidwayOnFourThreads", {.call = "pread", .at = 7}, {"--strict", "--threads=4"}, false, false},
        {"PreadFailingForGoodOnFourThreads", {.call = "pread", .at = 3, .times = 0}, {"--strict", "--threads=4"},
         false, false},
        {"PreadCutShortThenFailing", {.call = "pread", .afterBytes = 200001}, {"--strict", "--threads=1"}, false,
         false},
        // The chunk walk reads what lies behind the data first.
        {"PreadFailingInTheDefaultReading", {.call = "pread", .at = 2}, {"--threads=2"}, false, false},
        {"PreadFailingOnWhatLiesBehindTheData", {.call = "pread"}, {}, false, true},
        {"FreadFailingOnTheHeader", {.call = "fread"}, {"--strict"}, false, true},
        {"FreadFailingOnTheHeaderInTheDefaultReading", {.call = "fread"}, {}, false, true},
        {"FreadFailingOnPipedData", {.call = "fread", .at = 4}, {"--strict"}, true, false},
        {"FreadCutShortOnPipedDataInTheDefaultReading", {.call = "fread", .afterBytes = 100001}, {}, true, false},
        // The precise design reads a regular file at its places too.
        {"PreadCutShortThenFailingInThePreciseDesign", {.call = "pread", .afterBytes = 200001},
         {"--design=precise", "--threads=3"}, false, false},
        {"PreadFailingInThePreciseDesign", {.call = "pread", .at = 2}, {"--design=precise", "--threads=1"}, false,
         false},
        {"FreadFailingOnPipedDataInThePreciseDesign", {.call = "fread", .afterBytes = 100001},
         {"--design=precise", "--threads=3"}, true, false},
    };
}

class ReadError : public ::testing::TestWithParam<TReadErrorRow> {
protected:
    void SetUp() override {
        if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
        file = WaveFile(kHeader, kDataBytes);
        WriteBytes(in, file);
    }

    TScratchDir dir;
    std::string in = dir.File("in.wav");
    TBytes file;
};

TEST_P(ReadError, FailsTheRunWithTheReasonAndLeavesNoOutput) {
    const TReadErrorRow& row = GetParam();
    std::vector<std::string> args = {"-q", "--gains=6,4,2,0,-3,0,3,-6,-12"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back(row.throughPipe ? "-" : in);
    args.push_back(dir.File("out.wav"));
    TChildOptions options;
    if (row.throughPipe) {
        options.input = std::string(file.begin(), file.end());
        options.inputThroughPipe = true;
    }
    auto result = RunToolFailing(row.plan, args, options);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 3);  // worth a retry
    EXPECT_EQ(result.err, ReadWarning(row.throughPipe ? "-" : in));
    EXPECT_EQ(result.out, row.inHeader ? "" : DescribeWaveFormat(kHeader) + "\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.wav"}) << "an output or a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadError, ::testing::ValuesIn(ReadErrorRows()), testsupport::TRowName{});

// The same plans with nothing to fail: the preloaded library itself changes nothing.
TEST(ReadErrorPlan, OnAnotherCallLeavesTheRunAsItIs) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(kHeader, kDataBytes));
    auto plain = RunTool({"-q", "--strict", dir.File("in.wav"), dir.File("plain.wav")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    auto preloaded = RunToolFailing({.call = "no_such_call"}, {"-q", "--strict", dir.File("in.wav"), dir.File("out.wav")});
    EXPECT_EQ(preloaded.status, 0) << preloaded.err;
    EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("plain.wav")));
}

// A pipe that ends before the data it announced is silence from there: an
// end, not a failure.
TEST(ShortStream, EndsInSilenceAsAShortFileDoes) {
    TScratchDir dir;
    TBytes file = WaveFile(kHeader, 100000);
    WriteBytes(dir.File("short.wav"), file);
    // The named short file is silence behind its end too; the pipe must give the same.
    auto named = RunTool({"-q", "--strict", dir.File("short.wav"), dir.File("named.wav")});
    ASSERT_EQ(named.status, 0) << named.err;
    TChildOptions options;
    options.input = std::string(file.begin(), file.end());
    options.inputThroughPipe = true;
    auto piped = RunTool({"-q", "--strict", "-", dir.File("piped.wav")}, options);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    TBytes written = ReadBytes(dir.File("piped.wav"));
    EXPECT_EQ(written, ReadBytes(dir.File("named.wav")));
    ASSERT_EQ(written.size(), kWaveHeaderBytes + OutputDataSize(kHeader));
}

// A view that changes the input at the first block written, after the
// filter design's steps: the run on one thread reads the next chunk only
// once the first is written.
struct TChangingView : TRecordingView {
    std::function<void()> change;
    void DrawProgress(double value) override {
        TRecordingView::DrawProgress(value);
        if (progress.size() == kTapCount + 1 && change) std::exchange(change, nullptr)();
    }
};

struct TChangeRow {
    const char* name;
    std::size_t heldBytes;  // data bytes in the file at the start, of the kDataBytes announced
    std::function<void(const std::string& path)> change;
    const char* warning;  // null: the output is that of the file as it was at the start
};

void PrintTo(const TChangeRow& row, std::ostream* os) { *os << row.name; }

std::vector<TChangeRow> ChangeRows() {
    auto cutTo = [](std::size_t dataBytes) {
        return [dataBytes](const std::string& path) { fs::resize_file(path, kWaveHeaderBytes + dataBytes); };
    };
    auto grow = [](const std::string& path) { fs::resize_file(path, fs::file_size(path) + 500000); };
    return {
        {"CutInTheMiddleOfTheData", kDataBytes, cutTo(100000), kInputChangedWarning},
        {"CutToTheHeader", kDataBytes, cutTo(0), kInputChangedWarning},
        {"CutWhereAShortFileAlreadyEnded", 600000, cutTo(400000), kInputChangedWarning},
        {"GrownBehindTheDataChunk", kDataBytes, grow, nullptr},
        {"GrownWhereAShortFileEnded", 600000, grow, nullptr},
    };
}

class InputChange : public ::testing::TestWithParam<TChangeRow> {};

TEST_P(InputChange, FailsWhenCutAndIgnoresWhatIsAdded) {
    const TChangeRow& row = GetParam();
    TScratchDir dir;
    TBytes file = WaveFile(kHeader, row.heldBytes);
    WriteBytes(dir.File("in.wav"), file);
    WriteBytes(dir.File("unchanged.wav"), file);
    TRecordingView reference;
    ASSERT_TRUE(RunOnce(dir.File("unchanged.wav"), dir.File("reference.wav"), reference, 20));

    TChangingView view;
    view.change = [&] { row.change(dir.File("in.wav")); };
    bool written = RunOnce(dir.File("in.wav"), dir.File("out.wav"), view, 20);
    EXPECT_EQ(view.change, nullptr) << "the run drew no progress";
    if (row.warning) {
        EXPECT_FALSE(written);
        EXPECT_EQ(view.Warnings(), std::vector<std::string>{row.warning});
        EXPECT_EQ(view.reasons, std::vector<std::string>{dir.File("in.wav")});
        EXPECT_FALSE(fs::exists(dir.File("out.wav")));
    } else {
        EXPECT_TRUE(written);
        EXPECT_EQ(view.Warnings(), std::vector<std::string>{});
        EXPECT_EQ(ReadBytes(dir.File("out.wav")), ReadBytes(dir.File("reference.wav")));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, InputChange, ::testing::ValuesIn(ChangeRows()), testsupport::TRowName{});

// --info tells an input whose header cannot be read as not accepted, and why.
TEST(ReadErrorInfo, HeaderThatCannotBeReadIsNotAccepted) {
    if (!testsupport::CanPreload()) GTEST_SKIP() << "ThreadSanitizer's runtime is not given a preloaded library";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(kHeader, kDataBytes));
    for (std::vector<std::string> reading : {std::vector<std::string>{"--strict"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(reading.empty() ? "default reading" : "strict reading");
        reading.insert(reading.end(), {"--info", dir.File("in.wav")});
        auto result = RunToolFailing({.call = "fread"}, reading);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, std::string("not accepted: ") + kInputNotReadWarning + " (Input/output error: " +
                                  dir.File("in.wav") + ")\n");
    }
}

// A job that carried a failed read tells the next run's failure as that run's own.
TEST(InputChangeJobReuse, NextRunsWriteFailureIsReportedAsAWrite) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this machine has no /dev/full";
    TScratchDir dir;
    WriteBytes(dir.File("in.wav"), WaveFile(kHeader, kDataBytes));
    TJobRequest request;
    request.inputPath = dir.File("in.wav");
    request.outputPath = dir.File("out.wav");
    TChangingView cut;
    cut.change = [&] { fs::resize_file(dir.File("in.wav"), kWaveHeaderBytes + 1000); };
    ASSERT_FALSE(RunJob(cut, request).written);
    ASSERT_EQ(cut.Warnings(), std::vector<std::string>{kInputChangedWarning});

    request.outputPath = "/dev/full";
    TRecordingView full;
    EXPECT_FALSE(RunJob(full, request).written);
    EXPECT_EQ(full.Warnings(), std::vector<std::string>{kOutputNotWrittenWarning});
    EXPECT_EQ(full.reasons, std::vector<std::string>{"No space left on device: /dev/full"});
}

}  // namespace
}  // namespace reliability
