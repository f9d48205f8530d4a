// The portable kernel of every format against the vectorised kernels on
// the four formats those serve (and which the literal engine proves): the
// same bytes and the same count, so 8 and 16-bit samples in more channels
// are filtered as mono and stereo ones are. Then the vector kernels of any
// coding against the portable one, on every set, coding and channel count.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "EngineSizes.h"
#include "FilterKernel.h"
#include "SampleKernel.h"
#include "KernelIsaNames.h"
#include "TestSupport.h"

namespace {

struct TKernelCase {
    const char* name;
    TSampleFormat format;
    TSampleCoding coding;
    unsigned channels;
};

const TKernelCase kKernelCases[] = {
    {"Mono8", TSampleFormat::Mono8, TSampleCoding::Unsigned8, 1},
    {"Stereo8", TSampleFormat::Stereo8, TSampleCoding::Unsigned8, 2},
    {"Mono16", TSampleFormat::Mono16, TSampleCoding::Signed16, 1},
    {"Stereo16", TSampleFormat::Stereo16, TSampleCoding::Signed16, 2},
};

// Random taps of either sign, large enough that loud samples are held, and
// the same with a NaN among them.
std::vector<std::vector<double>> TapSets() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> spread(-0.4, 0.6);
    std::vector<double> taps(kGridPoints, 0.0);
    for (int k = 0; k < kTapCount; ++k) taps[k] = spread(random);
    std::vector<double> withNaN = taps;
    withNaN[17] = std::numeric_limits<double>::quiet_NaN();
    return {taps, withNaN};
}

class PortableKernelOfAnyFormat : public testing::TestWithParam<TKernelCase> {};

// Every count of blocks up to 9: the AVX2 kernels filter two (stereo) or
// four (mono) blocks side by side, and any left over with the others idle.
TEST_P(PortableKernelOfAnyFormat, GivesTheVectorisedKernelsBytesForAnyBlockCount) {
    const auto& c = GetParam();
    const std::size_t frameBytes = SampleBytes(c.coding) * c.channels, mostBlocks = 9;
    std::mt19937 random(c.channels * 7 + SampleBytes(c.coding));
    std::vector<std::uint8_t> in((kHistoryFrames + mostBlocks * kBlockFrames) * frameBytes);
    for (auto& b : in) b = std::uint8_t(random());
    TSampleBlockFilter portable = SelectSampleBlockFilter(c.coding);
    ASSERT_NE(portable, nullptr);
    for (std::size_t blocks = 1; blocks <= mostBlocks; ++blocks) {
        // The blocks end where the input does, so a read past them is caught by the sanitizers.
        const std::uint8_t* first = in.data() + in.size() - blocks * kBlockFrames * frameBytes;
        for (const auto& taps : TapSets())
            for (TKernelIsa isa : {TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2, TKernelIsa::Avx512}) {
                if (!IsKernelIsaAvailable(isa)) continue;
                SCOPED_TRACE(testing::Message() << "isa " << int(isa) << ", " << blocks << " blocks");
                std::vector<std::uint8_t> expected(blocks * kBlockFrames * frameBytes), actual(expected.size());
                std::uint64_t clipped = SelectBlockFilter(c.format, isa)(taps.data(), first, expected.data(), blocks);
                TFilterCounts counts = portable(taps.data(), first, actual.data(), blocks, c.channels);
                EXPECT_TRUE(actual == expected);
                EXPECT_GT(clipped, 0u);
                EXPECT_EQ(counts.clipped, clipped);
                EXPECT_EQ(counts.aboveFullScale, 0u);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PortableKernelOfAnyFormat, testing::ValuesIn(kKernelCases), testsupport::TRowName{});

using testsupport::IsaName;

const char* CodingName(TSampleCoding coding) {
    switch (coding) {
        case TSampleCoding::Unsigned8: return "U8";
        case TSampleCoding::Signed16: return "S16";
        case TSampleCoding::Signed24: return "S24";
        case TSampleCoding::Signed32: return "S32";
        case TSampleCoding::Float32: return "F32";
        case TSampleCoding::Float64: return "F64";
        case TSampleCoding::Unhandled: break;
    }
    return "Unhandled";
}

// Taps for each of 32 channels, each channel's its own. Loud ones hold many
// integers and take floats beyond full scale; quiet ones keep every value
// within full scale (no peak over it); the others reach the limits of the
// peak's bookkeeping: sizes about 1e300 (some shares of full scale below
// it, some above) and sizes that overflow.
enum class TCodedTaps { Loud, Quiet, WithNaN, NearTheLargestShare, Overflowing };

struct TCodedTapCase {
    const char* name;
    TCodedTaps kind;
};

const TCodedTapCase kCodedTaps[] = {{"Loud", TCodedTaps::Loud},
                                    {"Quiet", TCodedTaps::Quiet},
                                    {"WithNaN", TCodedTaps::WithNaN},
                                    {"NearTheLargestShare", TCodedTaps::NearTheLargestShare},
                                    {"Overflowing", TCodedTaps::Overflowing}};

std::vector<double> CodedTaps(TCodedTaps kind, TSampleCoding coding) {
    std::mt19937 random(23);
    std::uniform_real_distribution<double> spread(-0.4, 0.6);
    std::vector<double> taps(std::size_t(kMaxChannels) * kTapCount);
    for (double& tap : taps) tap = spread(random);
    // Full-scale integer samples times these reach 1e300 and more.
    double fullScale = coding == TSampleCoding::Unsigned8   ? 128.0
                       : coding == TSampleCoding::Signed16  ? 32768.0
                       : coding == TSampleCoding::Signed24  ? 8388608.0
                       : coding == TSampleCoding::Signed32  ? 2147483648.0
                                                            : 1.0;
    switch (kind) {
        case TCodedTaps::Loud: break;
        // At most 64 * 0.6 / 200 of full scale, for inputs up to twice full scale.
        case TCodedTaps::Quiet:
            for (double& tap : taps) tap /= 200.0;
            break;
        case TCodedTaps::WithNaN: taps[17] = taps[64 * 3 + 40] = std::numeric_limits<double>::quiet_NaN(); break;
        case TCodedTaps::NearTheLargestShare:
            for (double& tap : taps) tap *= 2e299 / fullScale;
            break;
        case TCodedTaps::Overflowing:
            for (std::size_t k = 0; k < taps.size(); ++k) taps[k] *= (k % 3 == 0 ? -1e306 : 1e305);
            break;
    }
    return taps;
}

// Integers at random over all their bits; floats either at random over all
// their bits (NaN, infinities, huge and tiny ones among them) or within
// -2..2, as loud audio.
std::vector<std::uint8_t> CodedInput(TSampleCoding coding, std::size_t values, bool wildFloats, unsigned seed) {
    std::mt19937 random(seed);
    const std::size_t bytes = SampleBytes(coding);
    std::vector<std::uint8_t> in(values * bytes);
    for (auto& b : in) b = std::uint8_t(random());
    if (wildFloats || (coding != TSampleCoding::Float32 && coding != TSampleCoding::Float64)) return in;
    std::uniform_real_distribution<double> level(-2.0, 2.0);
    for (std::size_t i = 0; i < values; ++i) {
        double v = level(random);
        float narrow = float(v);
        if (coding == TSampleCoding::Float32) std::memcpy(&in[i * 4], &narrow, 4);
        else std::memcpy(&in[i * 8], &v, 8);
    }
    return in;
}

struct TCodedRow {
    TKernelIsa isa;
    TSampleCoding coding;
};

std::vector<TCodedRow> CodedRows() {
    std::vector<TCodedRow> rows;
    for (TKernelIsa isa : {TKernelIsa::Sse2, TKernelIsa::Avx2, TKernelIsa::Avx512})
        for (TSampleCoding coding : {TSampleCoding::Unsigned8, TSampleCoding::Signed16, TSampleCoding::Signed24,
                                     TSampleCoding::Signed32, TSampleCoding::Float32, TSampleCoding::Float64})
            rows.push_back({isa, coding});
    return rows;
}

class VectorKernelOfAnyCoding : public testing::TestWithParam<TCodedRow> {};

// Channel counts that fill a vector, leave part of one, or take several;
// block counts that leave sequences over; each channel's own taps and
// shared ones. Every count is the portable kernel's, the peak to the bit.
TEST_P(VectorKernelOfAnyCoding, GivesThePortableKernelsBytesAndCounts) {
    const auto [isa, coding] = GetParam();
    if (!IsKernelIsaAvailable(isa)) GTEST_SKIP() << IsaName(isa) << " is not on this processor";
    const std::size_t sampleBytes = SampleBytes(coding);
    for (unsigned channels : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 16u, 31u, 32u})
        for (std::size_t blocks : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5)})
            for (bool wildFloats : {false, true})
                for (const TCodedTapCase& tapCase : kCodedTaps)
                    for (TChannelTaps channelTaps : {TChannelTaps::Shared, TChannelTaps::Own}) {
                        SCOPED_TRACE(testing::Message()
                                     << channels << " channels, " << blocks << " blocks, " << tapCase.name
                                     << (channelTaps == TChannelTaps::Own ? ", own taps" : ", shared taps")
                                     << (wildFloats ? ", wild floats" : ""));
                        const std::size_t values = (kHistoryFrames + blocks * kBlockFrames) * channels;
                        const auto in = CodedInput(coding, values, wildFloats, channels * 131 + unsigned(blocks));
                        const auto taps = CodedTaps(tapCase.kind, coding);
                        // The blocks end where the input does: a read past them is caught by the sanitizers.
                        const std::uint8_t* first = in.data() + kHistoryFrames * channels * sampleBytes;
                        std::vector<std::uint8_t> expected(blocks * kBlockFrames * channels * sampleBytes),
                            actual(expected.size());
                        TFilterCounts want = SelectSampleBlockFilter(coding, channelTaps)(taps.data(), first,
                                                                                          expected.data(), blocks, channels);
                        TCodedBlockFilter filter = SelectCodedBlockFilter(coding, isa, channelTaps);
                        ASSERT_NE(filter, nullptr);
                        TFilterCounts got = filter(taps.data(), first, actual.data(), blocks, channels);
                        EXPECT_TRUE(actual == expected);
                        EXPECT_EQ(got.clipped, want.clipped);
                        EXPECT_EQ(got.aboveFullScale, want.aboveFullScale);
                        EXPECT_EQ(std::bit_cast<std::uint64_t>(got.peakOver), std::bit_cast<std::uint64_t>(want.peakOver))
                            << got.peakOver << " against " << want.peakOver;
                    }
}

// The cases above reach what they are for: shares of full scale on both
// sides of the largest one kept, clipping, and floats beyond full scale.
TEST(VectorKernelOfAnyCoding, TapCasesReachTheEdgesTheyAreMeantFor) {
    const std::size_t blocks = 2;
    for (TSampleCoding coding : {TSampleCoding::Signed16, TSampleCoding::Signed32}) {
        const auto in = CodedInput(coding, (kHistoryFrames + blocks * kBlockFrames) * 2, false, 5);
        std::vector<std::uint8_t> out(blocks * kBlockFrames * 2 * SampleBytes(coding));
        const std::uint8_t* first = in.data() + kHistoryFrames * 2 * SampleBytes(coding);
        auto counts = [&](TCodedTaps kind) {
            return SelectSampleBlockFilter(coding)(CodedTaps(kind, coding).data(), first, out.data(), blocks, 2);
        };
        EXPECT_GT(counts(TCodedTaps::Loud).clipped, 0u);
        EXPECT_GT(counts(TCodedTaps::Loud).peakOver, 1.0);
        EXPECT_EQ(counts(TCodedTaps::Quiet).clipped, 0u);
        EXPECT_EQ(counts(TCodedTaps::Quiet).peakOver, 0.0);
        // Shares far past any design's, kept below the limit.
        EXPECT_GT(counts(TCodedTaps::NearTheLargestShare).peakOver, 1e280);
        EXPECT_LT(counts(TCodedTaps::NearTheLargestShare).peakOver, 1e300);
    }
    const auto in = CodedInput(TSampleCoding::Float32, (kHistoryFrames + blocks * kBlockFrames) * 2, false, 5);
    std::vector<std::uint8_t> out(blocks * kBlockFrames * 8);
    TFilterCounts loud = SelectSampleBlockFilter(TSampleCoding::Float32)(
        CodedTaps(TCodedTaps::Loud, TSampleCoding::Float32).data(), in.data() + kHistoryFrames * 8, out.data(), blocks, 2);
    EXPECT_GT(loud.aboveFullScale, 0u);
    EXPECT_EQ(loud.clipped, 0u);
    TFilterCounts quiet = SelectSampleBlockFilter(TSampleCoding::Float32)(
        CodedTaps(TCodedTaps::Quiet, TSampleCoding::Float32).data(), in.data() + kHistoryFrames * 8, out.data(), blocks, 2);
    EXPECT_EQ(quiet.aboveFullScale, 0u);
    EXPECT_EQ(quiet.peakOver, 0.0);
}

INSTANTIATE_TEST_SUITE_P(SetsAndCodings, VectorKernelOfAnyCoding, testing::ValuesIn(CodedRows()),
                         [](const auto& row) {
                             return std::string(IsaName(row.param.isa)) + "_" + CodingName(row.param.coding);
                         });

// The portable set's kernel of any coding is the portable kernel itself.
TEST(VectorKernelOfAnyCoding, ThePortableSetsIsThePortableKernel) {
    for (TChannelTaps taps : {TChannelTaps::Shared, TChannelTaps::Own})
        EXPECT_EQ(SelectCodedBlockFilter(TSampleCoding::Signed24, TKernelIsa::Portable, taps),
                  SelectSampleBlockFilter(TSampleCoding::Signed24, taps));
}

}  // namespace
