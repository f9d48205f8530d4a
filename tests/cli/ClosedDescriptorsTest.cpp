// Standard input, output or error closed when the tool starts (`>&-`): the
// files it opens must not take their numbers, or the lines meant for the
// terminal land inside the outputs.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
