// Files made by a standard tool go through tavrelle-cli at flat levels and
// come back as themselves, delayed by 32 frames and padded to whole blocks.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "WaveHeader.h"

namespace {

struct RoundTripCase {
    const char* name;
    int bits, channels, rate;
    // Each word is a separate argument placed after "synth 0.7", so a row can also chain a later
    // effect such as gain.
    std::vector<std::string> synth;  // sox's synth effect
};

class FlatRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The index counts interleaved samples, not frames or bytes, and must lie inside data. Eight-bit
// WAV samples are unsigned around 128, so byte 128 reads as 0; 16-bit ones are little-endian, and
// the cast restores the sign: FF FF becomes 65535, then -1.
int SampleAt(const std::vector<std::uint8_t>& data, std::size_t index, int bits) {
    if (bits == 8) return int(data[index]) - 128;
    return std::int16_t(data[2 * index] | (data[2 * index + 1] << 8));
}

}  // namespace

TEST_P(FlatRoundTrip, GivesTheInputDelayedWithinOneStep) {
    const auto& c = GetParam();
    testsupport::TScratchDir dir;
    std::string in = dir.File("in.wav"), out = dir.File("out.wav");
    std::vector<std::string> sox = {"sox", "-n", "-r", std::to_string(c.rate), "-b", std::to_string(c.bits),
                                    "-c", std::to_string(c.channels), in, "synth", "0.7"};
    for (const std::string& word : c.synth) sox.push_back(word);
    ASSERT_EQ(testsupport::Run(sox).status, 0) << "sox must be installed";
    ASSERT_EQ(testsupport::RunTool({"--quiet", "--strict", in, out}).status, 0);

    auto inBytes = testsupport::ReadBytes(in), outBytes = testsupport::ReadBytes(out);
    // Guards the 44-byte copy below, which would read past the end of a shorter file.
    ASSERT_GE(inBytes.size(), 44u);
    std::uint8_t raw[kWaveHeaderBytes];
    std::copy(inBytes.begin(), inBytes.begin() + 44, raw);
    WaveHeader inHeader = DecodeWaveHeader(raw);
    ASSERT_TRUE(IsValidWaveHeader(inHeader)) << "sox wrote a canonical header";
    ASSERT_EQ(outBytes.size(), 44u + OutputDataSize(inHeader));

    std::vector<std::uint8_t> inData(inBytes.begin() + 44, inBytes.end());
    std::vector<std::uint8_t> outData(outBytes.begin() + 44, outBytes.end());
    // Samples are interleaved, so 32 frames are 32 samples in mono and 64 in stereo.
    const std::size_t frameSamples = std::size_t(c.channels), delay = 32 * frameSamples;
    const std::size_t inSamples = inData.size() / (c.bits / 8), outSamples = outData.size() / (c.bits / 8);
    std::size_t moved = 0;
    for (std::size_t i = 0; i < outSamples; ++i) {
        // The i < delay test must come first: i - delay is unsigned and would wrap. In mono,
        // output sample 40 is compared with input sample 8; positions past the input are padding
        // and must be silent.
        int expected = i < delay || i - delay >= inSamples ? 0 : SampleAt(inData, i - delay, c.bits);
        int got = SampleAt(outData, i, c.bits);
        ASSERT_LE(std::abs(got - expected), 1) << "sample " << i;
        // With the check above, 100 may become 99 but not 101, -100 may become -99, and 0 must
        // stay 0.
        ASSERT_LE(std::abs(got), std::abs(expected)) << "truncation only moves toward zero, sample " << i;
        moved += got != expected;
    }
    // The centre tap is a hair under 1: many samples step toward zero, not all.
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, outSamples);
}

// The rows pair both sample widths with both channel counts. Stereo16 has a different tone per
// channel, so swapped channels would fail.
INSTANTIATE_TEST_SUITE_P(
    SoxFiles, FlatRoundTrip,
    testing::Values(RoundTripCase{"Stereo16", 16, 2, 44100, {"sine", "440", "sine", "1000", "gain", "-3"}},
                    RoundTripCase{"Mono16", 16, 1, 22050, {"pinknoise", "gain", "-6"}},
                    RoundTripCase{"Mono8", 8, 1, 11025, {"sine", "300", "gain", "-2"}},
                    RoundTripCase{"Stereo8", 8, 2, 8000, {"square", "200", "gain", "-4"}}),
    testsupport::TRowName{});
