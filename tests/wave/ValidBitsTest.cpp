// Valid bits above zero padding: narrowed before the filter, held to the
// valid width and padded back after it. The bytes are laid out by hand:
// little-endian two's complement.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RowNames.h"
#include "ValidBits.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

struct TValidRow {
    const char* name;
    std::uint32_t containerBytes;
    unsigned padBits;
    TBytes narrowedFrom, narrowed;  // NarrowToValidBits
    TBytes widenedFrom, widened;    // WidenFromValidBits
    std::uint64_t clipped;
    double peakOver;
};

const std::vector<TValidRow> kRows = {
    // 20 in 24: 0x7FFFF0 is the valid width's top, 0x7FFFF (524287) unpadded.
    {"TwentyInTwentyFourTopAndBottom", 3, 4, {0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80}, {0xFF, 0xFF, 0x07, 0x00, 0x00, 0xF8},
     {0xFF, 0xFF, 0x07, 0x00, 0x00, 0xF8}, {0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 0, 0.0},
    // Padding bits that are not zero are dropped: -1 (all ones) reads as -1.
    {"TwentyInTwentyFourPaddingDropped", 3, 4, {0x1F, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF},
     {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF}, {0x10, 0x00, 0x00, 0xF0, 0xFF, 0xFF}, 0, 0.0},
    // 524288 and -524289 lie past the valid width: held, counted, their
    // share (a step more, 524289 / 524287) noted.
    {"TwentyInTwentyFourHeld", 3, 4, {}, {}, {0x00, 0x00, 0x08, 0xFF, 0xFF, 0xF7}, {0xF0, 0xFF, 0x7F, 0x00, 0x00, 0x80}, 2,
     524290.0 / 524287.0},
    // 12 in 16: 2047 and -2048 are the edges.
    {"TwelveInSixteen", 2, 4, {0xF0, 0x7F, 0x10, 0x80}, {0xFF, 0x07, 0x01, 0xF8}, {0x00, 0x08, 0x01, 0xF8},
     {0xF0, 0x7F, 0x10, 0x80}, 1, 2049.0 / 2047.0},
    // 24 in 32: the low byte is the padding.
    {"TwentyFourInThirtyTwo", 4, 8, {0x00, 0x01, 0x02, 0x83}, {0x01, 0x02, 0x83, 0xFF}, {0x01, 0x02, 0x83, 0xFF},
     {0x00, 0x01, 0x02, 0x83}, 0, 0.0},
};

class ValidBits : public ::testing::TestWithParam<TValidRow> {};

TEST_P(ValidBits, NarrowAndWidenByTheirWidths) {
    const TValidRow& row = GetParam();
    TBytes narrowed = row.narrowedFrom;
    NarrowToValidBits(narrowed.data(), narrowed.size() / row.containerBytes, row.containerBytes, row.padBits);
    EXPECT_EQ(narrowed, row.narrowed);
    TBytes widened = row.widenedFrom;
    TFilterCounts counts;
    WidenFromValidBits(widened.data(), widened.size() / row.containerBytes, row.containerBytes, row.padBits, counts);
    EXPECT_EQ(widened, row.widened);
    EXPECT_EQ(counts.clipped, row.clipped);
    EXPECT_DOUBLE_EQ(counts.peakOver, row.peakOver);
}

INSTANTIATE_TEST_SUITE_P(Rows, ValidBits, ::testing::ValuesIn(kRows), testsupport::TRowName{});

// A value the filter already held at the container's edge was counted
// there: it is held again, not counted twice, its share of the valid width's
// full scale 16 times its share of the container's.
TEST(ValidBitsHeldByTheFilter, CountedOnceWithTheValidWidthsShare) {
    TBytes samples = {0xFF, 0xFF, 0x7F};
    TFilterCounts counts;
    counts.clipped = 1;
    counts.peakOver = 1.5;
    WidenFromValidBits(samples.data(), 1, 3, 4, counts);
    EXPECT_EQ(samples, (TBytes{0xF0, 0xFF, 0x7F}));
    EXPECT_EQ(counts.clipped, 1u);
    EXPECT_DOUBLE_EQ(counts.peakOver, 1.5 * 8388607.0 / 524287.0);
}

}  // namespace
