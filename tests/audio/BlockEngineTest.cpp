#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "DataPipeline.h"
#include "TestSupport.h"

using testsupport::Samples16;

namespace {

struct TEngineRun {
    std::vector<std::uint8_t> header;  // the 44 bytes written ahead of the data
    std::vector<std::uint8_t> data;
    std::vector<double> progress;
    std::uint64_t clipped = 0;
};

std::FILE* StreamWith(const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

std::vector<std::uint8_t> Contents(std::FILE* f) {
    std::fflush(f);
    std::vector<std::uint8_t> bytes(std::size_t(std::ftell(f)));
    std::rewind(f);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    return bytes;
}

// The data phase on its own, with hand-made taps and the stream behind the header.
TEngineRun RunEngine(const WaveHeader& header, const std::vector<std::uint8_t>& fileData,
                     const std::vector<std::pair<int, double>>& taps) {
    auto job = std::make_unique<TEqualizerJob>();
    testsupport::TRecordingView view;
    job->inHeader = header;
    for (auto [k, value] : taps) job->taps[k] = value;
    job->progress = 20.0;
    job->view = &view;
    job->inFile = TInputFile(StreamWith(fileData));
    job->outFile = std::make_unique<TOutputFile>(std::tmpfile());
    EXPECT_TRUE(ProcessData(*job));
    auto written = Contents(job->outFile->stream());
    TEngineRun run;
    run.header.assign(written.begin(), written.begin() + std::min<std::size_t>(44, written.size()));
    if (written.size() > 44) run.data.assign(written.begin() + 44, written.end());
    run.progress = view.progress;
    run.clipped = job->clippedSamples;
    return run;
}

const std::vector<std::pair<int, double>> kIdentity = {{32, 1.0}};

std::vector<std::uint8_t> Ramp(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = std::uint8_t(i * 37 + 11);
    return data;
}

}  // namespace

struct DelayCase {
    const char* name;
    std::uint16_t bits, channels;
    std::uint8_t silenceByte;
};

class IdentityFilter : public testing::TestWithParam<DelayCase> {};

// With only the centre tap the output is the input 32 frames later.
TEST_P(IdentityFilter, DelaysByThirtyTwoFramesAndPadsWithSilence) {
    const auto& c = GetParam();
    const std::size_t frame = c.bits / 8 * c.channels;
    const std::uint32_t dataSize = std::uint32_t(700 * frame);
    auto input = Ramp(dataSize);
    if (c.bits == 8)
        for (auto& b : input) b = std::uint8_t(b | 1);  // keep 8-bit samples off the silence value
    auto run = RunEngine(CanonicalWaveHeader(c.bits, c.channels, 44100, dataSize), input, kIdentity);

    ASSERT_EQ(run.data.size(), 3 * 256 * frame);
    const std::size_t delay = 32 * frame;
    for (std::size_t i = 0; i < run.data.size(); ++i) {
        std::uint8_t expected = i < delay || i - delay >= input.size() ? c.silenceByte : input[i - delay];
        ASSERT_EQ(run.data[i], expected) << "byte " << i;
    }
    EXPECT_EQ(run.clipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, IdentityFilter,
                         testing::Values(DelayCase{"Mono8", 8, 1, 0x80}, DelayCase{"Stereo8", 8, 2, 0x80},
                                         DelayCase{"Mono16", 16, 1, 0x00}, DelayCase{"Stereo16", 16, 2, 0x00}),
                         testsupport::TRowName{});

TEST(BlockEngine, EachTapWeighsTheSampleThatManyFramesBack) {
    std::vector<std::int16_t> impulse(256, 0);
    impulse[10] = 1000;
    auto run = RunEngine(CanonicalWaveHeader(16, 1, 8000, 512), Samples16(impulse), {{0, 0.5}, {3, 0.25}, {63, 2.0}});
    auto out = [&](int m) { return std::int16_t(run.data[2 * m] | (run.data[2 * m + 1] << 8)); };
    EXPECT_EQ(out(10), 500);
    EXPECT_EQ(out(13), 250);
    EXPECT_EQ(out(73), 2000);
    EXPECT_EQ(out(11), 0);
    EXPECT_EQ(out(9), 0);
}

TEST(BlockEngine, StereoChannelsAreFilteredApart) {
    std::vector<std::int16_t> frames = {100, -200, 300, -400};
    auto run = RunEngine(CanonicalWaveHeader(16, 2, 8000, 8), Samples16(frames), {{1, 1.0}});
    auto sample = [&](int i) { return std::int16_t(run.data[2 * i] | (run.data[2 * i + 1] << 8)); };
    EXPECT_EQ(sample(0), 0);
    EXPECT_EQ(sample(1), 0);
    EXPECT_EQ(sample(2), 100);
    EXPECT_EQ(sample(3), -200);
    EXPECT_EQ(sample(4), 300);
    EXPECT_EQ(sample(5), -400);
}

TEST(BlockEngine, HistoryCarriesAcrossBlocks) {
    std::vector<std::int16_t> samples(512, 0);
    samples[250] = 7;
    auto run = RunEngine(CanonicalWaveHeader(16, 1, 8000, 1024), Samples16(samples), {{40, 1.0}});
    auto out = [&](int m) { return std::int16_t(run.data[2 * m] | (run.data[2 * m + 1] << 8)); };
    EXPECT_EQ(out(290), 7);  // in the second block, from the first
}

struct SaturationCase {
    const char* name;
    std::uint16_t bits;
    std::int16_t input;  // a 16-bit sample, or an 8-bit sample as byte - 128
    double tap;
    int expected;  // the written sample (8-bit: the byte)
    bool clipped;
};

class Saturation : public testing::TestWithParam<SaturationCase> {};

TEST_P(Saturation, HoldsValuesAtTheEdgeOfTheRange) {
    const auto& c = GetParam();
    std::vector<std::uint8_t> data = c.bits == 16 ? Samples16({c.input}) : std::vector<std::uint8_t>{std::uint8_t(c.input + 128)};
    auto run = RunEngine(CanonicalWaveHeader(c.bits, 1, 8000, std::uint32_t(data.size())), data, {{0, c.tap}});
    int written = c.bits == 16 ? std::int16_t(run.data[0] | (run.data[1] << 8)) : run.data[0];
    EXPECT_EQ(written, c.expected);
    // Every other frame of the block is silence times the tap.
    EXPECT_EQ(run.clipped, c.clipped ? 1u + (std::isnan(c.tap) || std::isinf(c.tap) ? 255u : 0u) : 0u);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, Saturation,
    testing::Values(SaturationCase{"Bits16JustAbove", 16, 16384, 32768.4 / 16384, 32767, true},
                    SaturationCase{"Bits16JustBelow", 16, -16384, 32769.9 / 16384, -32768, true},
                    SaturationCase{"Bits16TopFits", 16, 16384, 32767.9 / 16384, 32767, false},
                    SaturationCase{"Bits16BottomFits", 16, -16384, 32768.9 / 16384, -32768, false},
                    SaturationCase{"Bits16TruncatesTowardZero", 16, -7, 0.1, 0, false},
                    SaturationCase{"Bits16FarOutside", 16, 30000, 1e300, 32767, true},
                    SaturationCase{"Bits16NaNIsSilence", 16, 5, kNaN, 0, true},
                    SaturationCase{"Bits8Above", 8, 100, 1.397, 255, true},
                    SaturationCase{"Bits8Below", 8, -100, 1.29, 0, true},
                    SaturationCase{"Bits8TopFits", 8, 100, 1.279, 255, false},
                    SaturationCase{"Bits8TruncatesTowardZero", 8, -1, 0.7, 128, false},
                    SaturationCase{"Bits8NaNIsSilence", 8, 5, kNaN, 128, true},
                    SaturationCase{"Bits8InfinityHeld", 8, 5, kInf, 255, true}),
    testsupport::TRowName{});

TEST(BlockEngine, MissingAndTrailingBytesBecomeSilenceOrSamples) {
    // Declared 1000 bytes, only 3 in the file: the rest of the block is silence,
    // the odd byte keeps its place as the low byte of a sample.
    auto shortRun = RunEngine(CanonicalWaveHeader(16, 1, 8000, 1000), {0x34, 0x12, 0x7F}, kIdentity);
    ASSERT_EQ(shortRun.data.size(), 1024u);
    EXPECT_EQ(shortRun.data[64], 0x34);
    EXPECT_EQ(shortRun.data[65], 0x12);
    EXPECT_EQ(shortRun.data[66], 0x7F);
    EXPECT_EQ(shortRun.data[67], 0x00);
    for (std::size_t i = 68; i < shortRun.data.size(); ++i) ASSERT_EQ(shortRun.data[i], 0) << i;

    // A chunk behind the data is read into the last block as samples.
    std::vector<std::uint8_t> file = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 'L', 'I', 'S', 'T'};
    auto extra = RunEngine(CanonicalWaveHeader(8, 1, 8000, 10), file, kIdentity);
    ASSERT_EQ(extra.data.size(), 256u);
    EXPECT_EQ(extra.data[32 + 9], 0x90);
    EXPECT_EQ(extra.data[32 + 10], 'L');
    EXPECT_EQ(extra.data[32 + 13], 'T');
    EXPECT_EQ(extra.data[32 + 14], 0x80);
}

TEST(BlockEngine, WholeBlocksOfSilenceWhereTheFileEndsEarly) {
    auto run = RunEngine(CanonicalWaveHeader(8, 2, 8000, 5000), Ramp(100), kIdentity);
    ASSERT_EQ(run.data.size(), 10u * 512);
    for (std::size_t i = 200; i < run.data.size(); ++i) ASSERT_EQ(run.data[i], 0x80) << i;
}

struct ProgressCase {
    const char* name;
    std::uint16_t bits, channels;
    std::uint32_t dataSize;
    std::size_t blocks;
    double step, end;
};

class BlockProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(BlockProgress, AddsEachFullBlocksShareOfEighty) {
    const auto& c = GetParam();
    auto run = RunEngine(CanonicalWaveHeader(c.bits, c.channels, 8000, c.dataSize), Ramp(c.dataSize), kIdentity);
    ASSERT_EQ(run.progress.size(), c.blocks);
    double expected = 20.0;
    for (double p : run.progress) {
        expected = expected + c.step;
        ASSERT_EQ(p, expected);
    }
    if (c.blocks) {
        EXPECT_NEAR(run.progress.back(), c.end, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockProgress,
                         testing::Values(ProgressCase{"Mono8PartialLastBlock", 8, 1, 1000, 4, 20.48, 101.92},
                                         ProgressCase{"Stereo16WholeBlocks", 16, 2, 4096, 4, 20.0, 100.0},
                                         ProgressCase{"ShorterThanABlock", 16, 1, 100, 1, 409.6, 429.6},
                                         ProgressCase{"Empty", 16, 2, 0, 0, 0.0, 20.0}),
                         testsupport::TRowName{});

TEST(BlockEngine, UnhandledFormatsWriteOnlyTheHeaderButStillCountBlocks) {
    WaveHeader h = CanonicalWaveHeader(24, 2, 48000, 6000);
    auto run = RunEngine(h, Ramp(6000), kIdentity);
    EXPECT_EQ(run.header, testsupport::HeaderBytes(MakeOutputHeader(h)));
    EXPECT_TRUE(run.data.empty());
    EXPECT_EQ(run.progress.size(), 4u);  // ceil(6000 / (256 * 6))
}

TEST(BlockEngine, RunsExactlyTheBlockCountNearFourGigabytes) {
    WaveHeader h = CanonicalWaveHeader(32, 1, 8000, 0xFFFFFFFFu);
    h.blockAlign = 1;
    auto run = RunEngine(h, {}, kIdentity);
    EXPECT_EQ(run.progress.size(), 16777216u);
    // The share follows the 4-byte frame that the sample width names, not blockAlign.
    EXPECT_NEAR(run.progress.back(), 20.0 + 4 * 80.0, 1e-3);
}
