// Standard input, output or error closed when the tool starts (`>&-`): the
// files it opens must not take their numbers, or the lines meant for the
// terminal land inside the outputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"

using testsupport::ReadBytes;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

constexpr std::size_t kFiles = 300;
const std::string kGains = "--gains=6,4,2,0,-3,0,3,-6,-12";

// A full-scale square wave of about 100 Hz: the boosted low bands clip it,
// so the result lines go to standard error as well as to standard output.
TBytes Square(std::uint32_t frames, std::uint32_t halfPeriod) {
    std::vector<std::int16_t> samples;
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::int16_t level = (f / halfPeriod) % 2 ? -32767 : 32767;
        samples.insert(samples.end(), {level, level});
    }
    TBytes data = testsupport::Samples16(samples);
    return testsupport::WaveBytes(CanonicalWaveHeader(16, 2, 22050, std::uint32_t(data.size())), data);
}

// The tool under sh, which closes the descriptors before it becomes the tool.
testsupport::TChildResult RunClosing(const std::string& closing, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" " + closing, testsupport::ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::Run(argv);
}

struct TClosedRow {
    const char* name;
    const char* closing;  // the shell's redirections
    bool batch;           // -j 8 over kFiles files, else one file
};

const TClosedRow kRows[] = {
    {"BatchWithOutputAndErrorClosed", ">&- 2>&-", true},
    {"BatchWithAllThreeClosed", "<&- >&- 2>&-", true},
    {"OneFileWithOutputAndErrorClosed", ">&- 2>&-", false},
};

class ClosedDescriptors : public ::testing::TestWithParam<TClosedRow> {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kFiles; ++i) {
            inputs.push_back(dir.File("in" + std::to_string(i) + ".wav"));
            WriteBytes(inputs.back(), Square(std::uint32_t(1000 + 37 * i), std::uint32_t(100 + i % 20)));
        }
    }

    std::vector<std::string> Arguments(const TClosedRow& row, const std::string& out) const {
        std::vector<std::string> args = {"-q", kGains};
        if (!row.batch) {
            args.insert(args.end(), {inputs[0], out + ".wav"});
            return args;
        }
        args.insert(args.end(), {"-j", "8", "--output-dir", out});
        args.insert(args.end(), inputs.begin(), inputs.end());
        return args;
    }

    testsupport::TScratchDir dir;
    std::vector<std::string> inputs;
};

TEST_P(ClosedDescriptors, WriteTheSameOutputsAsWithThemOpen) {
    const TClosedRow& row = GetParam();
    auto open = testsupport::RunTool(Arguments(row, dir.File("open")));
    ASSERT_EQ(open.status, 0) << open.err;
    auto closed = RunClosing(row.closing, Arguments(row, dir.File("closed")));
    EXPECT_EQ(closed.status, 0);
    if (!row.batch) {
        EXPECT_EQ(ReadBytes(dir.File("closed.wav")), ReadBytes(dir.File("open.wav")));
        return;
    }
    ASSERT_EQ(dir.Entries("closed"), dir.Entries("open"));
    for (const std::string& name : dir.Entries("open"))
        ASSERT_EQ(ReadBytes(dir.File("closed/" + name)), ReadBytes(dir.File("open/" + name))) << name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedDescriptors, ::testing::ValuesIn(kRows), testsupport::TRowName{});

// A file meant for a descriptor closed at the start would go to /dev/null,
// which stands in for it: the tool refuses, before any work, rather than
// say it was written. "IN" and "OUT" stand for a WAVE input and a new file.
struct TRefusedRow {
    const char* name;
    const char* closing;
    std::vector<std::string> args;
    const char* refusal;  // "" when standard error is the one closed
};

void PrintTo(const TRefusedRow& row, std::ostream* os) { *os << row.name; }

const TRefusedRow kRefusedRows[] = {
    {"OutputDash", ">&-", {"IN", "-"}, "standard output is closed: cannot write the output to -"},
    {"OutputDevStdout", ">&-", {"IN", "/dev/stdout"},
     "standard output is closed: cannot write the output to /dev/stdout"},
    {"OutputDevFd1", ">&-", {"IN", "/dev/fd/1"}, "standard output is closed: cannot write the output to /dev/fd/1"},
    {"OutputDevStderr", "2>&-", {"IN", "/dev/stderr"}, ""},
    {"ReportDash", ">&-", {"--report", "-", "IN", "OUT"}, "standard output is closed: cannot write the report to -"},
    {"ReportDevStderr", "2>&-", {"--report", "/dev/stderr", "IN", "OUT"}, ""},
    {"BatchReportDash", ">&-", {"--report", "-", "--output-dir", "OUT", "IN"},
     "standard output is closed: cannot write the report to -"},
    {"PlotDash", ">&-", {"--plot", "-", "IN", "OUT"}, "standard output is closed: cannot write the plot to -"},
    {"PlotAloneDash", ">&-", {"--plot", "-", "--rate", "44100"},
     "standard output is closed: cannot write the plot to -"},
    {"PresetDash", ">&-", {"--save-preset", "-"}, "standard output is closed: cannot write the preset to -"},
    {"InputDash", "<&-", {"-", "OUT"}, "standard input is closed: cannot read the input from -"},
    {"InputDevStdin", "<&-", {"/dev/stdin", "OUT"}, "standard input is closed: cannot read the input from /dev/stdin"},
    {"InfoDash", "<&-", {"--info", "-"}, "standard input is closed: cannot read the input from -"},
};

class ClosedDescriptorRefused : public ::testing::TestWithParam<TRefusedRow> {
protected:
    testsupport::TScratchDir dir;
};

TEST_P(ClosedDescriptorRefused, FailsSayingWhyAndWritesNothing) {
    const TRefusedRow& row = GetParam();
    std::string in = dir.File("in.wav"), out = dir.File("out");
    WriteBytes(in, Square(3000, 100));
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(arg == "IN" ? in : arg == "OUT" ? out : arg);
    auto result = RunClosing(row.closing, args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, *row.refusal ? std::string("tavrelle-cli: ") + row.refusal + "\n" : "");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"in.wav"});
}

INSTANTIATE_TEST_SUITE_P(Rows, ClosedDescriptorRefused, ::testing::ValuesIn(kRefusedRows), testsupport::TRowName{});

}  // namespace
