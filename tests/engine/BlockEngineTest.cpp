/*
 * Runs the data phase of the filter on small in-memory inputs and checks the written bytes, the
 * progress values and the counts of clipped and above-full-scale samples. RunEngine is the common
 * path: it puts the input in a temporary file, sets a few taps, calls ProcessData and splits the
 * output into the 44 header bytes and the data. Expected values are worked out by hand from two
 * rules: tap k weighs the sample k frames back, and data is read and written in whole blocks of
 * 256 frames. The format tables also query IsHandledFormat and FrameBytes directly, without a run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "BlockEngine.h"
#include "ClassicRun.h"
#include "EngineSizes.h"
#include "OutputFile.h"
#include "TestSupport.h"

using testsupport::Samples16;

namespace {

struct TEngineRun {
    std::vector<std::uint8_t> header;  // the 44 bytes written ahead of the data
    std::vector<std::uint8_t> data;
    std::vector<double> progress;
    std::uint64_t clipped = 0;
    // Counts finite float results whose magnitude exceeds 1.0; these are written unchanged, unlike
    // the ones in clipped.
    std::uint64_t aboveFullScale = 0;
};

std::FILE* StreamWith(const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The engine reads from the current position, so the stream must go back to the start after
    // the write.
    std::rewind(f);
    return f;
}

std::vector<std::uint8_t> Contents(std::FILE* f) {
    std::fflush(f);
    // The size is the current position, so the stream must stand at the end of what was written;
    // bytes beyond that position would be left out.
    std::vector<std::uint8_t> bytes(std::size_t(std::ftell(f)));
    // C streams need a reposition between writing and reading, so this also makes the fread below
    // valid.
    std::rewind(f);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.resize(got);
    return bytes;
}

// The data phase on its own, with hand-made taps and the stream behind the header.
TEngineRun RunEngine(const WaveHeader& header, const std::vector<std::uint8_t>& fileData,
                     const std::vector<std::pair<int, double>>& taps) {
    testsupport::TRecordingView view;
    // Taps that the caller does not name stay zero and add nothing to the output.
    double tapValues[kGridPoints] = {};
    for (auto [k, value] : taps) tapValues[k] = value;
    TInputFile in(StreamWith(fileData));
    TOutputFile out(std::tmpfile());
    TDataResult result =
        ProcessData(DescribeCanonicalInput(header), {in.stream(), out.stream()}, tapValues, {}, view.Draw());
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void. The run therefore goes on after a failure here.
    EXPECT_TRUE(result.Written());
    auto written = Contents(out.stream());
    TEngineRun run;
    // The smaller of the two sizes keeps the copy inside the buffer when fewer than 44 bytes were
    // written.
    run.header.assign(written.begin(), written.begin() + std::min<std::size_t>(44, written.size()));
    if (written.size() > 44) run.data.assign(written.begin() + 44, written.end());
    run.progress = view.progress;
    run.clipped = result.clipped;
    run.aboveFullScale = result.aboveFullScale;
    return run;
}

// A single tap of 1.0 at 32 passes samples through unchanged but 32 frames late, so tests that use
// it look for input frame n at output frame n + 32.
const std::vector<std::pair<int, double>> kIdentity = {{32, 1.0}};

std::vector<std::uint8_t> Ramp(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    // The step 37 is odd, so the bytes take all 256 values before they repeat: 11, 48, 85 and so
    // on. A sample that is shifted or swapped with its neighbour therefore shows up.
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
    // 700 frames do not fill three blocks of 256. Of the 768 frames written, 32 are leading
    // silence, 700 are input and the last 36 are silence again.
    const std::uint32_t dataSize = std::uint32_t(700 * frame);
    auto input = Ramp(dataSize);
    if (c.bits == 8)
        for (auto& b : input) b = std::uint8_t(b | 1);  // keep 8-bit samples off the silence value
    auto run = RunEngine(CanonicalWaveHeader(c.bits, c.channels, 44100, dataSize), input, kIdentity);

    ASSERT_EQ(run.data.size(), 3 * 256 * frame);
    const std::size_t delay = 32 * frame;
    for (std::size_t i = 0; i < run.data.size(); ++i) {
        // Bytes before the delay and bytes past the end of the input are both silence, which is
        // 0x80 for unsigned 8-bit samples and zero for the other widths. The first test also keeps
        // i - delay from wrapping below zero.
        std::uint8_t expected = i < delay || i - delay >= input.size() ? c.silenceByte : input[i - delay];
        ASSERT_EQ(run.data[i], expected) << "byte " << i;
    }
    EXPECT_EQ(run.clipped, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, IdentityFilter,
                         testing::Values(DelayCase{"Mono8", 8, 1, 0x80}, DelayCase{"Stereo8", 8, 2, 0x80},
                                         DelayCase{"Mono16", 16, 1, 0x00}, DelayCase{"Stereo16", 16, 2, 0x00},
                                         DelayCase{"SixChannels8", 8, 6, 0x80},
                                         DelayCase{"ThreeChannels16", 16, 3, 0x00},
                                         DelayCase{"Mono24", 24, 1, 0x00}, DelayCase{"Stereo24", 24, 2, 0x00},
                                         DelayCase{"SixChannels32", 32, 6, 0x00},
                                         DelayCase{"ThirtyTwoChannels16", 16, 32, 0x00}),
                         testsupport::TRowName{});

TEST(BlockEngine, EachTapWeighsTheSampleThatManyFramesBack) {
    std::vector<std::int16_t> impulse(256, 0);
    impulse[10] = 1000;
    // 512 bytes are 256 mono frames, one block. The impulse at frame 10 comes out at 10 + 0, 10 +
    // 3 and 10 + 63, scaled by each tap: 500, 250 and 2000.
    auto run = RunEngine(CanonicalWaveHeader(16, 1, 8000, 512), Samples16(impulse), {{0, 0.5}, {3, 0.25}, {63, 2.0}});
    // Joins two little-endian bytes; the cast to 16 bits restores the sign.
    auto out = [&](int m) { return std::int16_t(run.data[2 * m] | (run.data[2 * m + 1] << 8)); };
    EXPECT_EQ(out(10), 500);
    EXPECT_EQ(out(13), 250);
    EXPECT_EQ(out(73), 2000);
    EXPECT_EQ(out(11), 0);
    EXPECT_EQ(out(9), 0);
}

TEST(BlockEngine, StereoChannelsAreFilteredApart) {
    std::vector<std::int16_t> frames = {100, -200, 300, -400};
    // The samples interleave left and right, so a delay of one frame moves each by two places: 100
    // goes from index 0 to 2. Eight bytes hold only two frames, and the last one comes out in
    // frame 2, within the padding of the block.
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
    // 1024 bytes make two blocks. Frame 250 with tap 40 lands on frame 290, which is frame 34 of
    // the second block, so the engine must keep earlier samples when it moves to the next block.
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
    // With tap 0 alone there is no delay: the first written sample is the input times the tap, and
    // the rest of the block is padding.
    auto run = RunEngine(CanonicalWaveHeader(c.bits, 1, 8000, std::uint32_t(data.size())), data, {{0, c.tap}});
    int written = c.bits == 16 ? std::int16_t(run.data[0] | (run.data[1] << 8)) : run.data[0];
    EXPECT_EQ(written, c.expected);
    // Every other frame of the block is silence times the tap.
    EXPECT_EQ(run.clipped, c.clipped ? 1u + (std::isnan(c.tap) || std::isinf(c.tap) ? 255u : 0u) : 0u);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Results are cut toward zero first and compared with the range after that: 32767.9 becomes 32767
// and fits, 32768.4 becomes 32768 and is held. For 8 bits the cut comes before 128 is added: -1 x
// 0.7 = -0.7 becomes 0 and is written as 128, where adding first would give 127.3 and so 127. NaN
// is written as silence but counts as clipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Saturation,
    testing::Values(SaturationCase{"Bits16JustAbove", 16, 16384, 32768.4 / 16384, 32767, true},
                    SaturationCase{"Bits16JustBelow", 16, -16384, 32769.9 / 16384, -32768, true},
                    SaturationCase{"Bits16TopFits", 16, 16384, 32767.9 / 16384, 32767, false},
                    SaturationCase{"Bits16BottomFits", 16, -16384, 32768.9 / 16384, -32768, false},
                    // Exactly one past either end: truncation leaves them outside.
                    SaturationCase{"Bits16ExactlyOneAboveTheTop", 16, 16384, 2.0, 32767, true},
                    SaturationCase{"Bits16ExactlyOneBelowTheBottom", 16, -16384, 32769.0 / 16384, -32768, true},
                    SaturationCase{"Bits16TruncatesTowardZero", 16, -7, 0.1, 0, false},
                    SaturationCase{"Bits16FarOutside", 16, 30000, 1e300, 32767, true},
                    SaturationCase{"Bits16NaNIsSilence", 16, 5, kNaN, 0, true},
                    SaturationCase{"Bits8Above", 8, 100, 1.397, 255, true},
                    SaturationCase{"Bits8Below", 8, -100, 1.29, 0, true},
                    SaturationCase{"Bits8TopFits", 8, 100, 1.279, 255, false},
                    SaturationCase{"Bits8ExactlyOneAboveTheTop", 8, 64, 2.0, 255, true},
                    SaturationCase{"Bits8ExactlyOneBelowTheBottom", 8, -86, 1.5, 0, true},
                    SaturationCase{"Bits8TruncatesTowardZero", 8, -1, 0.7, 128, false},
                    SaturationCase{"Bits8NaNIsSilence", 8, 5, kNaN, 128, true},
                    SaturationCase{"Bits8InfinityHeld", 8, 5, kInf, 255, true}),
    testsupport::TRowName{});

TEST(BlockEngine, MissingAndTrailingBytesBecomeSilenceOrSamples) {
    // Declared 1000 bytes, only 3 in the file: the rest of the block is silence,
    // the odd byte keeps its place as the low byte of a sample.
    auto shortRun = RunEngine(CanonicalWaveHeader(16, 1, 8000, 1000), {0x34, 0x12, 0x7F}, kIdentity);
    // 1000 declared bytes are 500 frames, rounded up to two blocks of 512 bytes. The first input
    // byte appears at 64, since 32 frames take two bytes each.
    ASSERT_EQ(shortRun.data.size(), 1024u);
    EXPECT_EQ(shortRun.data[64], 0x34);
    EXPECT_EQ(shortRun.data[65], 0x12);
    EXPECT_EQ(shortRun.data[66], 0x7F);
    EXPECT_EQ(shortRun.data[67], 0x00);
    for (std::size_t i = 68; i < shortRun.data.size(); ++i) ASSERT_EQ(shortRun.data[i], 0) << i;

    // A chunk behind the data is read into the last block as samples.
    std::vector<std::uint8_t> file = {0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 'L', 'I', 'S', 'T'};
    // Reading goes by whole blocks and not by the declared 10 bytes, so the four letters arrive as
    // frames 10 to 13 and leave at 42 to 45.
    auto extra = RunEngine(CanonicalWaveHeader(8, 1, 8000, 10), file, kIdentity);
    ASSERT_EQ(extra.data.size(), 256u);
    EXPECT_EQ(extra.data[32 + 9], 0x90);
    EXPECT_EQ(extra.data[32 + 10], 'L');
    EXPECT_EQ(extra.data[32 + 13], 'T');
    EXPECT_EQ(extra.data[32 + 14], 0x80);
}

TEST(BlockEngine, WholeBlocksOfSilenceWhereTheFileEndsEarly) {
    auto run = RunEngine(CanonicalWaveHeader(8, 2, 8000, 5000), Ramp(100), kIdentity);
    // 5000 bytes at 512 per block round up to 10 blocks, though the file ends within the first.
    ASSERT_EQ(run.data.size(), 10u * 512);
    // The last of the 100 input bytes leaves at 99 + 64 = 163, so everything from 200 on must be
    // silence.
    for (std::size_t i = 200; i < run.data.size(); ++i) ASSERT_EQ(run.data[i], 0x80) << i;
}

struct ProgressCase {
    const char* name;
    std::uint16_t bits, channels;
    std::uint32_t dataSize;
    std::size_t blocks;
    // step is 80 x the bytes of a full block / dataSize, for example 80 x 256 / 1000 = 20.48. end
    // is 20 plus one step per block; it passes 100 when the last block is partial, because that
    // block still adds a full share.
    double step, end;
};

class BlockProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(BlockProgress, AddsEachFullBlocksShareOfEighty) {
    const auto& c = GetParam();
    auto run = RunEngine(CanonicalWaveHeader(c.bits, c.channels, 8000, c.dataSize), Ramp(c.dataSize), kIdentity);
    ASSERT_EQ(run.progress.size(), c.blocks);
    double expected = 20.0;
    for (double p : run.progress) {
        // Added up one step at a time, as the engine does, so that rounding agrees and the exact
        // comparison holds; 20 + n x step could differ in the last bit.
        expected = expected + c.step;
        ASSERT_EQ(p, expected);
    }
    // An empty data chunk gives no progress values, and back() on an empty vector is undefined.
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

struct FormatCase {
    const char* name;
    std::uint16_t formatTag, bits, channels;
    // Wider than the 16-bit header field, so that -1 can never be mistaken for a real blockAlign.
    std::int32_t blockAlign;  // -1: channels x bytes per sample
    std::uint32_t frameBytes;  // 0: not filtered
};

// Changes only the tag and, if the row gives one, blockAlign; the other fields stay as the
// canonical header sets them, so they need not agree with these two.
WaveHeader HeaderOf(const FormatCase& c, std::uint32_t dataSize) {
    WaveHeader h = CanonicalWaveHeader(c.bits, c.channels, 48000, dataSize);
    h.formatTag = c.formatTag;
    if (c.blockAlign >= 0) h.blockAlign = std::uint16_t(c.blockAlign);
    return h;
}

class HandledFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(HandledFormat, IsFilteredWithItsFrameSizeOrNotAtAll) {
    const auto& c = GetParam();
    WaveHeader h = HeaderOf(c, 6000);
    // A run takes only a header whose blockAlign is the frame it holds.
    EXPECT_EQ(IsHandledFormat(h), c.frameBytes > 0 && h.blockAlign == c.frameBytes);
    // The two functions can differ. 16-bit stereo with blockAlign 3 still has a frame of 4 bytes,
    // yet IsHandledFormat turns it down because 3 is not 4. 24-bit stereo with blockAlign 8 gets 0
    // from FrameBytes as well.
    EXPECT_EQ(FrameBytes(h), c.frameBytes);
}

// The engine reads 8- and 16-bit mono and stereo by their width whatever
// blockAlign says; every other format must state its frame as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, HandledFormat,
    testing::Values(FormatCase{"Mono8", 1, 8, 1, -1, 1}, FormatCase{"Stereo16", 1, 16, 2, -1, 4},
                    FormatCase{"Mono24", 1, 24, 1, -1, 3}, FormatCase{"Stereo24", 1, 24, 2, -1, 6},
                    FormatCase{"SixChannels32", 1, 32, 6, -1, 24}, FormatCase{"ThirtyTwoChannels8", 1, 8, 32, -1, 32},
                    FormatCase{"ThreeChannels16", 1, 16, 3, -1, 6}, FormatCase{"StereoFloat32", 3, 32, 2, -1, 8},
                    FormatCase{"MonoFloat64", 3, 64, 1, -1, 8},
                    FormatCase{"ThirtyTwoChannelsFloat64", 3, 64, 32, -1, 256},
                    FormatCase{"Stereo16BlockAlignThree", 1, 16, 2, 3, 4},
                    FormatCase{"Mono8BlockAlignTwo", 1, 8, 1, 2, 1},
                    FormatCase{"Unhandled12Bit", 1, 12, 2, -1, 0}, FormatCase{"Unhandled64BitInteger", 1, 64, 1, -1, 0},
                    FormatCase{"UnhandledNoChannels", 1, 16, 0, -1, 0},
                    FormatCase{"UnhandledThirtyThreeChannels", 1, 16, 33, -1, 0},
                    FormatCase{"UnhandledStereo24BlockAlignEight", 1, 24, 2, 8, 0},
                    FormatCase{"UnhandledFourChannels16BlockAlignFour", 1, 16, 4, 4, 0},
                    FormatCase{"UnhandledMonoFloat32BlockAlignEight", 3, 32, 1, 8, 0},
                    FormatCase{"UnhandledFloat16", 3, 16, 2, -1, 0}, FormatCase{"UnhandledFloat8", 3, 8, 1, -1, 0},
                    FormatCase{"UnhandledFloat24", 3, 24, 1, -1, 0},
                    FormatCase{"UnhandledFormatTagZero", 0, 16, 2, -1, 0},
                    FormatCase{"UnhandledFormatTagTwo", 2, 16, 2, -1, 0},
                    FormatCase{"UnhandledFormatTagExtensible", 0xFFFE, 16, 2, -1, 0}),
    testsupport::TRowName{});

class UnhandledFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(UnhandledFormat, WritesOnlyTheHeaderButStillCountsBlocks) {
    WaveHeader h = HeaderOf(GetParam(), 6000);
    auto run = RunEngine(h, Ramp(6000), kIdentity);
    WaveHeader expected = h;
    expected.dataSize = 0;
    // With no data the RIFF size covers just the rest of the header: 44 bytes less the 8 of the
    // RIFF tag and the size field itself.
    expected.riffSize = 36;
    EXPECT_EQ(run.header, testsupport::HeaderBytes(expected));
    EXPECT_TRUE(run.data.empty());
    // With no frame size to go by, blocks are counted by the header's blockAlign, rounded up. For
    // blockAlign 8 a block is 2048 bytes, so 6000 bytes make 3 blocks.
    std::size_t step = 256 * std::size_t(h.blockAlign);
    EXPECT_EQ(run.progress.size(), (6000 + step - 1) / step);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnhandledFormat,
                         testing::Values(FormatCase{"Stereo12Bit", 1, 12, 2, -1, 0},
                                         FormatCase{"ThirtyThreeChannels", 1, 16, 33, -1, 0},
                                         FormatCase{"Stereo24BlockAlignEight", 1, 24, 2, 8, 0},
                                         FormatCase{"Float16", 3, 16, 2, -1, 0},
                                         FormatCase{"FormatTagTwo", 2, 16, 2, -1, 0}),
                         testsupport::TRowName{});

// One sample through tap 0 alone: the written value, whether it counts as
// clipped and whether as above full scale.
struct WideSampleCase {
    const char* name;
    std::uint16_t formatTag, bits;
    // The sample's own value: a whole number for integer formats, and for float formats a number
    // where 1.0 is full scale.
    double input;
    double tap;
    double written;
    bool clipped, above;
};

// Builds one little-endian sample, low byte first. Float values keep their bit pattern; integers
// keep the low bytes of their two's complement form, so -3 in 24 bits becomes FD FF FF.
testsupport::TBytes SampleBytesOf(std::uint16_t formatTag, std::uint16_t bits, double value) {
    std::uint64_t raw;
    if (formatTag == 3 && bits == 32) raw = std::bit_cast<std::uint32_t>(float(value));
    else if (formatTag == 3) raw = std::bit_cast<std::uint64_t>(value);
    else raw = std::uint64_t(std::int64_t(value));
    testsupport::TBytes bytes;
    for (int i = 0; i < bits / 8; ++i) bytes.push_back(std::uint8_t(raw >> (8 * i)));
    return bytes;
}

// The inverse of SampleBytesOf. The caller must supply at least bits / 8 bytes.
double SampleValueOf(std::uint16_t formatTag, std::uint16_t bits, const std::uint8_t* bytes) {
    std::uint64_t raw = 0;
    for (int i = 0; i < bits / 8; ++i) raw |= std::uint64_t(bytes[i]) << (8 * i);
    if (formatTag == 3 && bits == 32) return std::bit_cast<float>(std::uint32_t(raw));
    if (formatTag == 3) return std::bit_cast<double>(raw);
    // Shifting the sample to the top of 64 bits and back copies its sign bit downward: for 24 bits
    // the shift is 40, and FF FF FF reads as -1 instead of 16777215.
    int unused = 64 - bits;
    return double(std::int64_t(raw << unused) >> unused);
}

class WideSample : public testing::TestWithParam<WideSampleCase> {};

TEST_P(WideSample, IsHeldOrKeptAsItsFormatWants) {
    const auto& c = GetParam();
    WaveHeader h = CanonicalWaveHeader(c.bits, 1, 8000, c.bits / 8);
    h.formatTag = c.formatTag;
    auto run = RunEngine(h, SampleBytesOf(c.formatTag, c.bits, c.input), {{0, c.tap}});
    // One input frame still yields a full block, with the sample under test in front.
    ASSERT_EQ(run.data.size(), 256u * (c.bits / 8));
    EXPECT_EQ(SampleValueOf(c.formatTag, c.bits, run.data.data()), c.written);
    // Every other frame of the block is silence times the tap.
    bool nonFinite = std::isnan(c.tap) || std::isinf(c.tap);
    EXPECT_EQ(run.clipped, (c.clipped ? 1u : 0u) + (nonFinite ? 255u : 0u));
    EXPECT_EQ(run.aboveFullScale, c.above ? 1u : 0u);
}

// Integer and float formats treat excess differently. Integers are held at the end of the range
// and counted as clipped, even for infinity. Floats keep finite values beyond 1.0 and count them
// as above full scale, while exactly 1.0 in magnitude is not counted. A float result that its
// width cannot hold, such as 3e38 x 2 in 32 bits, becomes silence and counts as clipped. NaN is
// silence in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideSample,
    testing::Values(
        WideSampleCase{"Bits24JustAbove", 1, 24, 4194304, 2.0, 8388607, true, false},
        WideSampleCase{"Bits24TopFits", 1, 24, 4194304, 8388607.9 / 4194304, 8388607, false, false},
        WideSampleCase{"Bits24BottomFits", 1, 24, -4194304, 8388608.9 / 4194304, -8388608, false, false},
        WideSampleCase{"Bits24JustBelow", 1, 24, -4194304, 8388609.0 / 4194304, -8388608, true, false},
        WideSampleCase{"Bits24NegativeTruncatesTowardZero", 1, 24, -3, 0.5, -1, false, false},
        WideSampleCase{"Bits24NaNIsSilence", 1, 24, 5, kNaN, 0, true, false},
        WideSampleCase{"Bits24InfinityHeld", 1, 24, -5, kInf, -8388608, true, false},
        WideSampleCase{"Bits32JustAbove", 1, 32, 1073741824, 2.0, 2147483647, true, false},
        WideSampleCase{"Bits32TopFits", 1, 32, 2147483647, 1.0, 2147483647, false, false},
        WideSampleCase{"Bits32BottomFits", 1, 32, -2147483648.0, 1.0, -2147483648.0, false, false},
        WideSampleCase{"Bits32JustBelow", 1, 32, -2147483648.0, 1.000001, -2147483648.0, true, false},
        WideSampleCase{"Bits32FarOutside", 1, 32, 7, 1e300, 2147483647, true, false},
        WideSampleCase{"Float32AboveFullScaleIsKept", 3, 32, 0.75, 2.0, 1.5, false, true},
        WideSampleCase{"Float32BelowFullScaleIsKept", 3, 32, -0.75, 2.0, -1.5, false, true},
        WideSampleCase{"Float32FullScaleIsNotAbove", 3, 32, -0.5, 2.0, -1.0, false, false},
        // 0.1 rounds up to the float 0x3dcccccd.
        WideSampleCase{"Float32RoundsToNearest", 3, 32, 1.0, 0.1, 0.100000001490116119384765625, false, false},
        WideSampleCase{"Float32OverflowIsSilence", 3, 32, 3e38, 2.0, 0.0, true, false},
        WideSampleCase{"Float32NaNIsSilence", 3, 32, 0.5, kNaN, 0.0, true, false},
        WideSampleCase{"Float64KeepsTheWholeSum", 3, 64, 0.1, 3.0, 0.30000000000000004, false, false},
        WideSampleCase{"Float64FarBeyondFullScaleIsKept", 3, 64, 0.5, 1e300, 5e299, false, true},
        WideSampleCase{"Float64OverflowIsSilence", 3, 64, 1e308, 10.0, 0.0, true, false},
        WideSampleCase{"Float64InfinityIsSilence", 3, 64, -0.5, kInf, 0.0, true, false}),
    testsupport::TRowName{});

TEST(BlockEngine, RunsExactlyTheBlockCountNearFourGigabytes) {
    WaveHeader h = CanonicalWaveHeader(32, 1, 8000, 0xFFFFFFFFu);
    // A blockAlign of 1 does not match the 4-byte frame, so nothing is filtered and the run merely
    // counts blocks of 256 bytes.
    h.blockAlign = 1;
    auto run = RunEngine(h, {}, kIdentity);
    // 4294967295 / 256 rounded up is 16777216. Rounding up by first adding 255 needs more than 32
    // bits: the sum would wrap to 254 and give no blocks at all. The recorded progress takes 8
    // bytes per block, at least 128 MiB here.
    EXPECT_EQ(run.progress.size(), 16777216u);
    // The share follows the 4-byte frame that the sample width names, not blockAlign.
    EXPECT_NEAR(run.progress.back(), 20.0 + 4 * 80.0, 1e-3);
}
