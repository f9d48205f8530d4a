// Channels with levels of their own: each channel of the output is, byte for
// byte, what a run of that channel alone (split from the file here, sample
// by sample) gives with its setting, for every coding, channel count and
// design; where all channels share a setting the run is the one-filter run.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ChannelRun.h"
#include "ProcessingRun.h"
#include "RunWarnings.h"
#include "TestSupport.h"

namespace {

using testsupport::ReadBytes;
using testsupport::TBytes;
using testsupport::TRecordingView;
using testsupport::TRowName;
using testsupport::TScratchDir;

struct TChannelCase {
    const char* name;
    TSampleCoding coding;
    std::uint16_t channels;
    TFilterDesignKind design;
};

// At 8 kHz the precise taps are short enough for a test, and these settings
// take different lengths (hops) of them; the flat one is the unit impulse.
constexpr std::uint32_t kRate = 8000;
constexpr std::uint32_t kFrames = 23456;  // several hops and chunks, and a part block at the end
const TBandLevels kSettings[] = {
    {20, 30, 40, 50, 60, 70, 80, 90, 100},
    kFlatLevels,
    {50, 50, 50, 50, 50, 50, 50, 40, 30},
    {0, 100, 0, 100, 0, 100, 0, 100, 0},
};
// Channel c takes kSettings[c % 4]; the channels of setting 0 are left to the run's levels.
const TBandLevels& SettingOf(unsigned channel) { return kSettings[channel % std::size(kSettings)]; }

std::uint16_t FormatTagOf(TSampleCoding coding) {
    return coding == TSampleCoding::Float32 || coding == TSampleCoding::Float64 ? kFloatFormatTag : kPcmFormatTag;
}

// Random samples, the float ones within full scale.
TBytes RandomData(TSampleCoding coding, std::size_t samples) {
    std::mt19937 random(unsigned(samples) * 7u + unsigned(coding));
    const std::size_t bytes = SampleBytes(coding);
    TBytes data(samples * bytes);
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint8_t* at = data.data() + i * bytes;
        double value = std::uniform_real_distribution<double>(-1.0, 1.0)(random);
        if (coding == TSampleCoding::Float32) {
            float f = float(value);
            std::memcpy(at, &f, 4);
        } else if (coding == TSampleCoding::Float64) {
            std::memcpy(at, &value, 8);
        } else {
            for (std::size_t b = 0; b < bytes; ++b) at[b] = std::uint8_t(random());
        }
    }
    return data;
}

void WriteInput(const std::string& path, TSampleCoding coding, std::uint16_t channels, const TBytes& data) {
    WaveHeader h = CanonicalWaveHeader(std::uint16_t(8 * SampleBytes(coding)), channels, kRate,
                                       std::uint32_t(data.size()));
    h.formatTag = FormatTagOf(coding);
    testsupport::WriteWave(path, h, data);
}

// One channel's samples of interleaved data.
TBytes ChannelOf(const TBytes& data, std::size_t sampleBytes, unsigned channels, unsigned channel) {
    TBytes one;
    for (std::size_t at = channel * sampleBytes; at < data.size(); at += channels * sampleBytes)
        one.insert(one.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + sampleBytes));
    return one;
}

// The data of an output: the canonical header is 44 bytes, the size at 40.
TBytes OutputData(const std::string& path) {
    TBytes file = ReadBytes(path);
    if (file.size() < 44) return {};
    std::uint32_t size = 0;
    std::memcpy(&size, file.data() + 40, 4);
    return TBytes(file.begin() + 44, file.begin() + 44 + std::min<std::size_t>(size, file.size() - 44));
}

TRunResult RunWith(const std::string& in, const std::string& out, TFilterDesignKind design, const TBandLevels& levels,
               std::map<unsigned, TBandLevels> channelLevels = {}, unsigned threads = 1) {
    TRecordingView view;
    TJobRequest request;
    request.inputPath = in;
    request.outputPath = out;
    request.strictReading = false;
    request.sync = false;
    request.design = design;
    request.levels = levels;
    request.channelLevels = std::move(channelLevels);
    request.threads = threads;
    return RunJob(view, request);
}

class ChannelRunTest : public ::testing::TestWithParam<TChannelCase> {};

TEST_P(ChannelRunTest, EachChannelIsThatChannelRunAloneWithItsSetting) {
    const TChannelCase& c = GetParam();
    TScratchDir dir;
    const std::size_t sampleBytes = SampleBytes(c.coding);
    TBytes data = RandomData(c.coding, std::size_t(kFrames) * c.channels);
    WriteInput(dir.File("in.wav"), c.coding, c.channels, data);
    std::map<unsigned, TBandLevels> own;
    for (unsigned ch = 0; ch < c.channels; ++ch)
        if (SettingOf(ch) != kSettings[0] || c.channels == 1) own[ch] = SettingOf(ch);
    const TBandLevels base = c.channels == 1 ? kFlatLevels : kSettings[0];
    ASSERT_TRUE(RunWith(dir.File("in.wav"), dir.File("out.wav"), c.design, base, own, 4).written);
    TBytes output = OutputData(dir.File("out.wav"));
    // A precise run's transform follows the frame's width: beyond 16 bytes a
    // channel is compared with the whole file run with its setting.
    const bool wide = c.design == TFilterDesignKind::Precise && c.channels * sampleBytes > 16;
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        TBytes alone;
        if (wide) {
            ASSERT_TRUE(RunWith(dir.File("in.wav"), dir.File("shared.wav"), c.design, SettingOf(ch)).written);
            alone = ChannelOf(OutputData(dir.File("shared.wav")), sampleBytes, c.channels, ch);
        } else {
            WriteInput(dir.File("mono.wav"), c.coding, 1, ChannelOf(data, sampleBytes, c.channels, ch));
            ASSERT_TRUE(RunWith(dir.File("mono.wav"), dir.File("alone.wav"), c.design, SettingOf(ch)).written);
            alone = OutputData(dir.File("alone.wav"));
        }
        ASSERT_FALSE(alone.empty());
        EXPECT_TRUE(ChannelOf(output, sampleBytes, c.channels, ch) == alone) << "channel " << ch + 1;
    }
}

TEST_P(ChannelRunTest, ChannelsThatAllShareTheLevelsGiveTheOneFilterRun) {
    const TChannelCase& c = GetParam();
    TScratchDir dir;
    WriteInput(dir.File("in.wav"), c.coding, c.channels,
               RandomData(c.coding, std::size_t(kFrames) * c.channels));
    std::map<unsigned, TBandLevels> same;
    for (unsigned ch = 0; ch < c.channels; ch += 2) same[ch] = kSettings[2];
    ASSERT_TRUE(RunWith(dir.File("in.wav"), dir.File("one.wav"), c.design, kSettings[2]).written);
    ASSERT_TRUE(RunWith(dir.File("in.wav"), dir.File("same.wav"), c.design, kSettings[2], same).written);
    EXPECT_TRUE(ReadBytes(dir.File("one.wav")) == ReadBytes(dir.File("same.wav")));
}

std::vector<TChannelCase> AllCases() {
    struct TCodingName {
        TSampleCoding coding;
        const char* name;
    };
    const TCodingName codings[] = {{TSampleCoding::Unsigned8, "U8"},   {TSampleCoding::Signed16, "S16"},
                                   {TSampleCoding::Signed24, "S24"},   {TSampleCoding::Signed32, "S32"},
                                   {TSampleCoding::Float32, "Float32"}, {TSampleCoding::Float64, "Float64"}};
    static std::vector<std::string> rowNames;
    std::vector<TChannelCase> cases;
    rowNames.reserve(100);
    for (TFilterDesignKind design : {TFilterDesignKind::Classic, TFilterDesignKind::Precise})
        for (const TCodingName& coding : codings)
            for (std::uint16_t channels : std::initializer_list<std::uint16_t>{1, 2, 3, 6, 32}) {
                rowNames.push_back(std::string(design == TFilterDesignKind::Classic ? "Classic" : "Precise") +
                                   coding.name + "Channels" + std::to_string(channels));
                cases.push_back({rowNames.back().c_str(), coding.coding, channels, design});
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CodingsChannelsDesigns, ChannelRunTest, ::testing::ValuesIn(AllCases()), TRowName());

TEST(ChannelRefusal, ALevelForAChannelTheFileLacksRefusesItNamingBoth) {
    TScratchDir dir;
    WriteInput(dir.File("in.wav"), TSampleCoding::Signed16, 2, RandomData(TSampleCoding::Signed16, 512));
    TRecordingView view;
    TJobRequest request;
    request.inputPath = dir.File("in.wav");
    request.outputPath = dir.File("out.wav");
    request.strictReading = false;
    request.channelLevels = {{2, kSettings[2]}};
    TRunResult run = RunJob(view, request);
    EXPECT_FALSE(run.written);
    EXPECT_EQ(run.warning, kChannelBeyondInputWarning);
    EXPECT_EQ(run.reason, "channel 3 set, the file has 2: " + dir.File("in.wav"));
    EXPECT_TRUE(dir.Entries().count("out.wav") == 0);
    request.channelLevels = {{1, kSettings[2]}};
    EXPECT_TRUE(RunJob(view, request).written);
}

}  // namespace
