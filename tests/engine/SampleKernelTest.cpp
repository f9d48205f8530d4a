// The portable kernel of every format against the vectorised kernels on
// the four formats those serve (and which the literal engine proves): the
// same bytes and the same count, so 8 and 16-bit samples in more channels
// are filtered as mono and stereo ones are.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "EngineSizes.h"
#include "FilterKernel.h"
#include "SampleKernel.h"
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
            for (TKernelIsa isa : {TKernelIsa::Portable, TKernelIsa::Sse2, TKernelIsa::Avx2}) {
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

}  // namespace
