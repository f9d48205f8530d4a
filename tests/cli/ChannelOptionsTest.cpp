// --channel-levels and --channel-gains: files made by sox, each channel of
// the output against that channel split off by sox (remix N) and run alone
// with its setting; the options' refusals; a batch of mixed channel counts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace {

using testsupport::ReadBytes;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::TScratchDir;

// The data chunk's bytes of a RIFF/WAVE file, found by its chunk walk.
TBytes DataChunk(const TBytes& file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, file.data() + at + 4, 4);
        std::size_t body = at + 8, end = std::min<std::size_t>(file.size(), body + size);
        if (std::memcmp(file.data() + at, "data", 4) == 0)
            return TBytes(file.begin() + std::ptrdiff_t(body), file.begin() + std::ptrdiff_t(end));
        at = body + size + (size & 1);
    }
    return {};
}

TBytes ChannelOf(const TBytes& data, std::size_t sampleBytes, unsigned channels, unsigned channel) {
    TBytes one;
    for (std::size_t at = channel * sampleBytes; at + sampleBytes <= data.size(); at += channels * sampleBytes)
        one.insert(one.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + sampleBytes));
    return one;
}

struct TSoxCase {
    const char* name;
    std::vector<std::string> coding;  // sox's output options
    unsigned sampleBytes, channels;
    const char* design;
};

class ChannelOptions : public testing::TestWithParam<TSoxCase> {};

// Channel c (from 1) takes these gains; the others take the run's --gains.
const std::string kRunGains = "3,0,-3,0,3,0,-3,0,3";
std::string GainsOf(unsigned channel) {
    const char* own[] = {"12,12,12,0,0,0,-12,-12,-12", "0,0,0,0,0,0,0,-3,-6", "-6,3,0,0,6,0,0,0,0"};
    return channel == 1 ? kRunGains : own[channel % 3];
}

TEST_P(ChannelOptions, EachChannelIsThatChannelSplitBySoxAndRunAlone) {
    const TSoxCase& c = GetParam();
    TScratchDir dir;
    std::vector<std::string> sox = {"sox", "-n", "-r", "22050"};
    sox.insert(sox.end(), c.coding.begin(), c.coding.end());
    for (const char* rest : {"-c", ""}) sox.push_back(rest);
    sox.back() = std::to_string(c.channels);
    // A different sound in each channel, loud enough to clip where boosted.
    for (const char* rest : {"in.wav", "synth", "1.3", "sine", "110", "sine", "900", "noise", "square", "3000"})
        sox.push_back(rest == std::string("in.wav") ? dir.File("in.wav") : rest);
    ASSERT_EQ(testsupport::Run(sox).status, 0) << "sox must be installed";
    std::vector<std::string> args = {"-q", "--design", c.design, "--gains", kRunGains};
    // Channel 1 takes the run's gains; the others their own, by either option.
    for (unsigned ch = 2; ch <= c.channels; ++ch) {
        args.push_back(ch % 2 ? "--channel-gains" : "--channel-gains=" + std::to_string(ch) + ":" + GainsOf(ch));
        if (ch % 2) args.push_back(std::to_string(ch) + ":" + GainsOf(ch));
    }
    args.push_back(dir.File("in.wav"));
    args.push_back(dir.File("out.wav"));
    ASSERT_EQ(RunTool(args).status, 0);
    TBytes output = DataChunk(ReadBytes(dir.File("out.wav")));
    ASSERT_FALSE(output.empty());
    for (unsigned ch = 1; ch <= c.channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        std::string mono = dir.File("mono.wav"), alone = dir.File("alone.wav");
        ASSERT_EQ(testsupport::Run({"sox", dir.File("in.wav"), mono, "remix", std::to_string(ch)}).status, 0);
        ASSERT_EQ(RunTool({"-q", "--design", c.design, "--gains", GainsOf(ch), mono, alone}).status, 0);
        TBytes expected = DataChunk(ReadBytes(alone));
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(ChannelOf(output, c.sampleBytes, c.channels, ch - 1) == expected);
    }
}

const TSoxCase kSoxCases[] = {
    {"Unsigned8StereoClassic", {"-b", "8", "-e", "unsigned-integer"}, 1, 2, "classic"},
    {"Signed16StereoClassic", {"-b", "16"}, 2, 2, "classic"},
    {"Signed16StereoPrecise", {"-b", "16"}, 2, 2, "precise"},
    {"Signed24ThreeClassic", {"-b", "24"}, 3, 3, "classic"},
    {"Signed24ThreePrecise", {"-b", "24"}, 3, 3, "precise"},
    {"Signed32StereoPrecise", {"-b", "32"}, 4, 2, "precise"},
    {"Float32FourPrecise", {"-b", "32", "-e", "floating-point"}, 4, 4, "precise"},
    {"Float32FourClassic", {"-b", "32", "-e", "floating-point"}, 4, 4, "classic"},
    {"Signed16SixClassic", {"-b", "16"}, 2, 6, "classic"},
    {"Signed16SixPrecise", {"-b", "16"}, 2, 6, "precise"},
};

INSTANTIATE_TEST_SUITE_P(SoxFiles, ChannelOptions, testing::ValuesIn(kSoxCases), testsupport::TRowName());

TEST(ChannelOptionsUsage, BadChannelSettingsAreRefusedNamingTheChannel) {
    const std::string example = ", e.g. --channel-gains 2:0,0,0,0,0,0,0,-3,-6";
    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--channel-gains", "0,0,0,0,0,0,0,0,0"},
         "--channel-gains: '0,0,0,0,0,0,0,0,0' does not start with a channel from 1 to 32 and a colon" + example},
        {{"--channel-gains", "0:0,0,0,0,0,0,0,0,0"},
         "--channel-gains: '0:0,0,0,0,0,0,0,0,0' does not start with a channel from 1 to 32 and a colon" + example},
        {{"--channel-levels", "33:50,50,50,50,50,50,50,50,50"},
         "--channel-levels: '33:50,50,50,50,50,50,50,50,50' does not start with a channel from 1 to 32 and a "
         "colon, e.g. --channel-levels 2:50,50,50,50,50,50,50,56,62"},
        {{"--channel-gains", "R:0,0,0,0,0,0,0,0,0"},
         "--channel-gains: 'R:0,0,0,0,0,0,0,0,0' does not start with a channel from 1 to 32 and a colon" + example},
        {{"--channel-gains", "2:0,0,0"}, "--channel-gains 2 takes 9 comma-separated values, got 3"},
        {{"--channel-gains", "2:0,0,0,0,0,0,0,0,13"}, "--channel-gains 2: '13' is not a gain from -12 to 12 dB"},
        {{"--channel-levels", "5:50,50,50,50,50,50,50,50,101"},
         "--channel-levels 5: '101' is not a level from 0 to 100"},
        {{"--channel-gains", "2:0,0,0,0,0,0,0,0,0", "--channel-levels", "2:50,50,50,50,50,50,50,50,50"},
         "channel 2 is given more than once"},
        {{"--channel-levels", "1:50,50,50,50,50,50,50,50,50", "--channel-levels", "1:0,0,0,0,0,0,0,0,0"},
         "channel 1 is given more than once"},
        {{"a.wav", "b.wav", "--channel-gains"},
         "--channel-gains takes a channel and 9 gains, e.g. --channel-gains 2:0,0,0,0,0,0,0,-3,-6"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        if (args.back() != "--channel-gains") args.insert(args.end(), {"a.wav", "b.wav"});
        auto result = RunTool(args);
        EXPECT_EQ(result.status, 2) << c.line;
        EXPECT_EQ(result.err, "tavrelle-cli: " + c.line + "\n");
    }
}

TEST(ChannelOptionsBatch, AFileWithoutTheChannelEndsWithTheWarningAndTheOthersRun) {
    TScratchDir dir;
    for (const char* channels : {"1", "2"})
        ASSERT_EQ(testsupport::Run({"sox", "-n", "-r", "8000", "-b", "16", "-c", channels,
                                    dir.File(std::string("c") + channels + ".wav"), "synth", "0.2", "sine", "440"})
                      .status,
                  0);
    auto result = RunTool({"-q", "--channel-gains", "2:0,0,0,0,0,0,0,-3,-6", "--output-dir", dir.File("out"),
                           dir.File("c1.wav"), dir.File("c2.wav")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE((result.out + result.err).find("Input file has fewer channels than the levels set (channel 2 set, the file has 1: " +
                              dir.File("c1.wav") + ")"),
              std::string::npos)
        << result.out << result.err;
    EXPECT_FALSE(testsupport::ReadBytes(dir.File("out/c2.wav")).empty());
    EXPECT_TRUE(testsupport::ReadBytes(dir.File("out/c1.wav")).empty());
}

TEST(ChannelOptionsPlot, ThePlotSaysItShowsChannelOne) {
    TScratchDir dir;
    auto result = RunTool({"--channel-gains", "2:0,0,0,0,0,0,0,-3,-6", "--plot", dir.File("p.svg"), "--rate", "44100"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "tavrelle-cli: the plot shows channel 1's levels; other channels have levels of their own\n");
    EXPECT_FALSE(ReadBytes(dir.File("p.svg")).empty());
    EXPECT_EQ(RunTool({"-q", "--channel-gains", "2:0,0,0,0,0,0,0,-3,-6", "--plot", dir.File("q.svg"), "--rate",
                       "44100"})
                  .err,
              "");
}

// Channels of their own go into a preset format that holds them, and read
// back to the same settings; Tavrelle's own lines refuse rather than drop them.
TEST(ChannelOptionsPreset, ASavedPresetKeepsTheChannelsOrIsRefused) {
    TScratchDir dir;
    const std::vector<std::string> settings = {"--gains", "3,0,0,0,0,0,0,0,0", "--channel-gains", "2:0,0,0,0,0,0,0,-3,-6"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = settings;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(RunTool(with({"--save-preset", dir.File("direct.txt"), "--preset-format", "graphiceq"})).status, 0);
    for (const char* format : {"apo", "easyeffects", "graphiceq"}) {
        SCOPED_TRACE(format);
        std::string saved = dir.File(std::string("saved.") + format);
        auto save = RunTool(with({"--save-preset", saved, "--preset-format", format}));
        ASSERT_EQ(save.status, 0) << save.err;
        auto again = RunTool({"--preset", saved, "--save-preset", dir.File("again.txt"), "--preset-format", "graphiceq"});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(ReadBytes(dir.File("again.txt")), ReadBytes(dir.File("direct.txt")));
    }
    auto refused = RunTool(with({"--save-preset", dir.File("own.preset")}));
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("--preset-format tavrelle holds nine bands only"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("own.preset")));
}

}  // namespace
