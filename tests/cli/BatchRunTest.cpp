#include "BatchRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "CliTestSupport.h"
#include "RunReport.h"

namespace {

TEST(BatchRun, OutputTakesTheInputsFileNameInTheFolder) {
    struct {
        const char* dir;
        const char* input;
        const char* output;
    } cases[] = {
        {"out", "a.wav", "out/a.wav"},          {"out/", "x/y/a.wav", "out/a.wav"},
        {"out//", "/abs/b.wav", "out/b.wav"},   {"/", "c.wav", "/c.wav"},
        {".", "../d.wav", "./d.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(BatchOutputPath(c.dir, c.input), c.output) << c.dir << " " << c.input;
}

TEST(BatchRun, RefusesOutputsOnInputsAndOutputsTakenTwice) {
    TScratchDir dir;
    std::filesystem::create_directories(dir.Path("out"));
    WriteFile(dir.Path("a.wav"), "a");
    WriteFile(dir.Path("out/b.wav"), "b");
    std::filesystem::create_hard_link(dir.Path("a.wav"), dir.Path("out/hard.wav"));
    std::vector<std::string> inputs = {
        dir.Path("a.wav"),          // fine
        dir.Path("out/b.wav"),      // its own output
        dir.Path("x/hard.wav"),     // lands on a.wav through the hard link
        dir.Path("y/a.wav"),        // a.wav's output name again
        dir.Path("out/../a.wav"),   // a.wav under another spelling: same output name as the first
    };
    auto refusals = RefusedBatchOutputs(inputs, dir.Path("out"));
    ASSERT_EQ(refusals.size(), inputs.size());
    EXPECT_EQ(refusals[0], "");
    EXPECT_EQ(refusals[1], kSameFilesWarning);
    EXPECT_EQ(refusals[2], "Output file " + dir.Path("out/hard.wav") + " is the input " + dir.Path("a.wav"));
    EXPECT_EQ(refusals[3], "Output file " + dir.Path("out/a.wav") + " is already the output of " + dir.Path("a.wav"));
    EXPECT_EQ(refusals[4], "Output file " + dir.Path("out/a.wav") + " is already the output of " + dir.Path("a.wav"));
}

}  // namespace

TEST(ClipReport, ReadsRightForOneManyAndAFewInAMillion) {
    const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> cases = {
        {1, 800, "clipped 1 sample (0.12 %); lower the boosted bands"},
        {1234, 2468000, "clipped 1234 samples (0.05 %); lower the boosted bands"},
        {3, 10000000, "clipped 3 samples (3e-05 %); lower the boosted bands"},
        {512, 512, "clipped 512 samples (100.00 %); lower the boosted bands"},
    };
    for (const auto& [clipped, samples, text] : cases) EXPECT_EQ(ClipMessage(clipped, samples), text);
}
