// --save-ir, --phase and the PipeWire configuration as the tool takes and
// writes them; the response's values against ffmpeg are impulse_response.py's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "ImpulseResponse.h"
#include "PipewireConfig.h"
#include "PreciseDesign.h"
#include "TestSupport.h"
#include "WaveHeader.h"

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::RunTool;
using testsupport::TBytes;
using testsupport::WriteBytes;

namespace {

const TBandLevels kZigzag = {{0, 100, 0, 100, 0, 100, 0, 100, 0}};
const TBandLevels kBass = {{0, 50, 50, 50, 50, 50, 50, 50, 50}};
const std::string kZigzagLevels = "--levels=0,100,0,100,0,100,0,100,0";

class ImpulseResponseTest : public ::testing::Test {
protected:
    // A canonical 16-bit stereo file of a few tones.
    std::string Wave(const std::string& name, std::uint32_t rate, std::uint32_t frames = 2000) {
        TBytes data;
        for (std::uint32_t f = 0; f < frames * 2; ++f) {
            auto v = std::uint16_t(std::int16_t(std::lround(8000 * std::sin(f * 0.013))));
            data.push_back(std::uint8_t(v));
            data.push_back(std::uint8_t(v >> 8));
        }
        WriteBytes(dir.File(name), testsupport::WaveBytes(CanonicalWaveHeader(16, 2, rate, frames * 4), data));
        return dir.File(name);
    }
    testsupport::TScratchDir dir;
};

std::uint32_t Field32(const TBytes& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

TEST_F(ImpulseResponseTest, BadUsageSaysWhatIsWrongAndTouchesNothing) {
    std::string in = Wave("in.wav", 44100), out = dir.File("out.wav"), ir = dir.File("ir.wav");
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } rows[] = {
        {{"--design", "classic", "--phase", "minimum", in, out},
         "--phase chooses the precise design's phase: --design classic is the windowed program's 64 taps, which "
         "have their own"},
        {{"--design", "classic", "--phase", "linear", "--save-ir", ir, "--rate", "44100"},
         "--phase chooses the precise design's phase: --design classic is the windowed program's 64 taps, which "
         "have their own"},
        {{"--design", "classic", "--save-ir", ir, "--rate", "44100"},
         "--save-ir writes the precise design's response, not --design classic's"},
        // --strict runs the classic design.
        {{"--strict", "--phase", "minimum", in, out}, "--phase goes with --design precise"},
        {{"--strict", "--phase", "minimum", "--output-dir", dir.File("b"), in}, "--phase goes with --design precise"},
        {{"--phase", "maximum", in, out}, "--phase takes linear or minimum"},
        {{"--strict", "--save-ir", ir, in, out},
         "--save-ir beside a run goes with --design precise: the response is the precise design's"},
        {{"--save-ir", ir}, "--save-ir without a run needs --rate HZ"},
        {{"--save-ir", ir, "--output-dir", dir.File("b"), in}, "--save-ir with a batch needs --rate HZ"},
        {{"--design", "precise", "--save-ir", ir, "--rate", "44100", in, out},
         "--rate: a run's impulse response takes the input's sample rate"},
        {{"--rate", "44100", in, out}, "--rate goes with --plot FILE.svg or --save-ir FILE.wav"},
        {{"--save-ir", "", "--rate", "44100"}, "--save-ir needs a name"},
        {{"--design", "precise", "--save-ir", in, in, out}, "--save-ir would replace the input " + in},
        {{"--design", "precise", "--save-ir", out, in, out}, "--save-ir would replace the output " + out},
        {{"--save-ir", ir, "--save-preset", ir, "--rate", "44100"}, "--save-preset and --save-ir name the same file"},
        {{"--save-ir", "-", "--plot", "-", "--rate", "44100"},
         "--plot - and --save-ir -: only one file can go to standard output"},
        {{"--save-preset", dir.File("eq.conf"), "--preset-format", "pipewire"},
         "--preset-format pipewire loads the impulse response: give --save-ir FILE.wav too"},
        {{"--save-preset", dir.File("eq.conf"), "--preset-format", "pipewire", "--save-ir", "-", "--rate", "48000"},
         "--preset-format pipewire loads the impulse response from a file: --save-ir needs a name, not -"},
        {{"--preset-format", "pipewire", "--save-ir", ir, "--rate", "48000"},
         "--preset-format goes with --save-preset FILE"},
        {{"--save-preset", dir.File("eq.conf"), "--preset-format", "jack"},
         "--preset-format takes tavrelle, graphiceq, apo, easyeffects or pipewire"},
    };
    auto before = dir.Snapshot();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        auto result = RunTool(row.args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "tavrelle-cli: " + row.reason + "\n");
    }
    EXPECT_EQ(dir.Snapshot(), before);
}

TEST_F(ImpulseResponseTest, RunsResponseTakesTheInputsRateAndSaysItsLatency) {
    for (std::uint32_t rate : {22050u, 48000u}) {
        SCOPED_TRACE(rate);
        std::string in = Wave("in.wav", rate), ir = dir.File("ir.wav");
        auto result = RunTool({"--design", "precise", kZigzagLevels, "-q", "--save-ir", ir, in, dir.File("out.wav")});
        ASSERT_EQ(result.status, 0) << result.err;
        TBytes bytes = ReadBytes(ir);
        ASSERT_GE(bytes.size(), 58u);
        EXPECT_EQ(Field32(bytes, 24), rate);
        std::size_t taps = DesignPreciseTaps(kZigzag, rate).size();
        EXPECT_EQ(Field32(bytes, 46), taps);  // the fact chunk's frames
        EXPECT_EQ(bytes.size(), 58 + 4 * taps);
        // -q leaves the line out; without it the line gives the half-length as latency.
        auto told = RunTool({kZigzagLevels, "--save-ir", ir, "--rate", std::to_string(rate)});
        std::string half = std::to_string(taps / 2);
        EXPECT_NE(told.out.find("1 channel of " + std::to_string(taps) + " samples at " + std::to_string(rate) +
                                " Hz, latency " + half + " samples"),
                  std::string::npos)
            << told.out;
    }
}

TEST_F(ImpulseResponseTest, LinearPhaseGivenLeavesTheRunsBytesAsTheyWere) {
    std::string in = Wave("in.wav", 44100, 30000);
    ASSERT_EQ(RunTool({"--design", "precise", kZigzagLevels, "-q", in, dir.File("plain.wav")}).status, 0);
    ASSERT_EQ(RunTool({"--design", "precise", "--phase", "linear", kZigzagLevels, "-q", in, dir.File("linear.wav")})
                  .status,
              0);
    ASSERT_EQ(RunTool({"--design", "precise", "--phase", "minimum", kZigzagLevels, "-q", in, dir.File("min.wav")})
                  .status,
              0);
    EXPECT_EQ(ReadBytes(dir.File("plain.wav")), ReadBytes(dir.File("linear.wav")));
    EXPECT_NE(ReadBytes(dir.File("plain.wav")), ReadBytes(dir.File("min.wav")));
    EXPECT_EQ(ReadBytes(dir.File("min.wav")).size(), ReadBytes(dir.File("plain.wav")).size());
}

TEST_F(ImpulseResponseTest, BatchFilesTakeThePhaseAsAOneFileRunDoes) {
    std::string in = Wave("in.wav", 48000, 20000);
    const std::vector<std::string> precise = {"--design", "precise", "--phase", "minimum", kZigzagLevels, "-q"};
    std::vector<std::string> one = precise, batch = precise;
    one.insert(one.end(), {in, dir.File("one.wav")});
    batch.insert(batch.end(), {"--output-dir", dir.File("batch"), in});
    ASSERT_EQ(RunTool(one).status, 0);
    ASSERT_EQ(RunTool(batch).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("batch/in.wav")), ReadBytes(dir.File("one.wav")));
}

TEST(ImpulseResponseLayoutTest, ChannelsWithLevelsOfTheirOwnEachHaveTheirResponse) {
    const struct {
        const char* name;
        std::map<unsigned, TBandLevels> channelLevels;
        std::vector<const TBandLevels*> expected;  // the levels of each channel
    } rows[] = {
        {"none named: one for all", {}, {&kZigzag}},
        {"the second named: two", {{1, kBass}}, {&kZigzag, &kBass}},
        {"the first named: two, the second the levels", {{0, kBass}}, {&kBass, &kZigzag}},
        {"the fourth named: four", {{3, kBass}}, {&kZigzag, &kZigzag, &kZigzag, &kBass}},
    };
    for (TFilterPhase phase : {TFilterPhase::Linear, TFilterPhase::Minimum})
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (phase == TFilterPhase::Linear ? " linear" : " minimum"));
            TImpulseResponse response = ComputeImpulseResponse({kZigzag, row.channelLevels, 0.0, phase}, 44100);
            ASSERT_EQ(response.channels.size(), row.expected.size());
            std::size_t longest = 0;
            for (const TBandLevels* levels : row.expected)
                longest = std::max(longest, PreciseImpulseResponse(*levels, 44100, phase).size());
            EXPECT_EQ(response.latency, phase == TFilterPhase::Linear ? longest / 2 : 0);
            for (std::size_t c = 0; c < row.expected.size(); ++c) {
                std::vector<double> own = PreciseImpulseResponse(*row.expected[c], 44100, phase);
                // A shorter symmetric response sits centred, a minimum-phase one at the start.
                std::size_t lead = phase == TFilterPhase::Linear ? (longest - own.size()) / 2 : 0;
                ASSERT_EQ(response.channels[c].size(), longest) << c;
                EXPECT_TRUE(std::equal(own.begin(), own.end(), response.channels[c].begin() + long(lead))) << c;
                EXPECT_TRUE(std::all_of(response.channels[c].begin(), response.channels[c].begin() + long(lead),
                                        [](double v) { return v == 0.0; }))
                    << c;
            }
        }
}

TEST(ImpulseResponseLayoutTest, PreampScalesTheResponse) {
    // 10^(-6.02 / 20) and 10^(3 / 20).
    for (auto [decibels, factor] : {std::pair{-6.02, 0.500035}, {3.0, 1.41254}}) {
        TImpulseResponse plain = ComputeImpulseResponse({kBass, {}, 0.0, TFilterPhase::Linear}, 48000);
        TImpulseResponse gained = ComputeImpulseResponse({kBass, {}, decibels, TFilterPhase::Linear}, 48000);
        std::size_t centre = plain.latency;
        EXPECT_NEAR(gained.channels[0][centre] / plain.channels[0][centre], factor, 1e-5) << decibels;
    }
    TImpulseResponse flat = ComputeImpulseResponse({kFlatLevels, {}, 0.0, TFilterPhase::Minimum}, 48000);
    EXPECT_EQ(flat.channels, std::vector<std::vector<double>>{{1.0}});
}

TEST(ImpulseResponseLayoutTest, WaveIsFloatWithFormatAndFactChunks) {
    TImpulseResponse response;
    response.sampleRate = 96000;
    response.channels = {{0.5, -0.25, 1.0}, {2.0, 0.0, -1.0}};
    std::string bytes = ImpulseResponseWave(response);
    // RIFF size, "fmt " of 18 bytes, tag 3, 2 channels, 96 kHz, 768000 bytes/s, 8 a frame, 32 bits, cbSize 0,
    // "fact" of 4: 3 frames, "data" of 24 bytes.
    const unsigned char head[58] = {'R', 'I', 'F', 'F', 74, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    18, 0, 0, 0, 3, 0, 2, 0, 0x00, 0x77, 0x01, 0, 0x00, 0xB8, 0x0B, 0,
                                    8, 0, 32, 0, 0, 0, 'f', 'a', 'c', 't', 4, 0, 0, 0, 3, 0, 0, 0,
                                    'd', 'a', 't', 'a', 24, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 58u + 24u);
    EXPECT_EQ(std::memcmp(bytes.data(), head, 58), 0);
    float samples[6];
    std::memcpy(samples, bytes.data() + 58, sizeof samples);
    EXPECT_EQ(std::vector<float>(samples, samples + 6), (std::vector<float>{0.5f, 2.0f, -0.25f, 0.0f, 1.0f, -1.0f}));
}

TEST(PipewireConfigTest, EachChannelHasAConvolverOnItsChannelOfTheResponse) {
    const struct {
        unsigned irChannels;
        std::vector<std::string> lines;
    } rows[] = {
        {1,
         {"name = convFL config = { filename = \"/x/ir.wav\" channel = 0 } }",
          "name = convFR config = { filename = \"/x/ir.wav\" channel = 0 } }", "audio.channels = 2",
          "audio.position = [ FL FR ]", "inputs = [ \"convFL:In\" \"convFR:In\" ]",
          "outputs = [ \"convFL:Out\" \"convFR:Out\" ]"}},
        {2,
         {"name = convFR config = { filename = \"/x/ir.wav\" channel = 1 } }", "audio.channels = 2"}},
        {4,
         {"name = convLFE config = { filename = \"/x/ir.wav\" channel = 3 } }", "audio.channels = 4",
          "audio.position = [ FL FR FC LFE ]"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.irChannels);
        std::string text = FormatPipewireConfig("/x/ir.wav", row.irChannels);
        for (const auto& line : row.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_NE(text.find("{ name = libpipewire-module-filter-chain"), std::string::npos);
        EXPECT_NE(text.find("media.class = Audio/Sink"), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
        EXPECT_EQ(std::count(text.begin(), text.end(), '['), std::count(text.begin(), text.end(), ']'));
        std::size_t convolvers = 0;
        for (std::size_t at = text.find("label = convolver"); at != std::string::npos;
             at = text.find("label = convolver", at + 1))
            ++convolvers;
        EXPECT_EQ(convolvers, std::max(2u, row.irChannels));
    }
    EXPECT_NE(FormatPipewireConfig("/my \"eq\"\\ir.wav", 1).find("filename = \"/my \\\"eq\\\"\\\\ir.wav\""),
              std::string::npos);
}

TEST_F(ImpulseResponseTest, PipewirePresetLoadsTheSavedResponseByItsAbsoluteName) {
    auto result = RunTool({kZigzagLevels, "--save-ir", "eq.wav", "--rate", "48000", "--save-preset", "eq.conf",
                           "--preset-format", "pipewire"},
                          {.workingFolder = dir.path()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string absolute = std::filesystem::canonical(dir.File("eq.wav")).string();
    std::string text = ReadText(dir.File("eq.conf"));
    EXPECT_NE(text.find("filename = \"" + absolute + "\" channel = 0"), std::string::npos) << text;
    EXPECT_EQ(Field32(ReadBytes(dir.File("eq.wav")), 24), 48000u);
}

}  // namespace
