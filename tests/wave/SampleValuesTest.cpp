// Each coding's samples as values and back, at the edges where a rule
// changes: the last value inside a range, the first outside it, halves,
// NaN and the infinities. The bytes are laid out by hand: little-endian
// two's complement (8-bit stored offset by 128), IEEE floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "RowNames.h"
#include "SampleValues.h"

namespace {

using namespace samplevalues;
using TBytes = std::vector<std::uint8_t>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct TWriteRow {
    const char* name;
    void (*write)(double, std::uint8_t*, TFilterCounts&);
    int bytes;
    double value;
    TBytes stored;
    std::uint64_t clipped;
    std::uint64_t aboveFullScale = 0;
};

using TU8T = TUnsigned8<TTruncated>;
using TU8R = TUnsigned8<TRounded>;

const std::vector<TWriteRow> kWrites = {
    // Truncated toward zero: anything short of the next integer past the end still fits.
    {"TruncatedU8JustBelow128", TU8T::Write, 1, 127.9, {0xFF}, 0},
    {"TruncatedU8At128IsHeld", TU8T::Write, 1, 128.0, {0xFF}, 1},
    {"TruncatedU8JustAboveMinus129", TU8T::Write, 1, -128.9, {0x00}, 0},
    {"TruncatedU8AtMinus129IsHeld", TU8T::Write, 1, -129.0, {0x00}, 1},
    {"TruncatedU8SmallNegativeIsSilence", TU8T::Write, 1, -0.7, {0x80}, 0},
    {"TruncatedU8NaNIsSilence", TU8T::Write, 1, kNaN, {0x80}, 1},
    {"TruncatedU8PlusInfinityIsHeld", TU8T::Write, 1, kInf, {0xFF}, 1},
    {"TruncatedU8MinusInfinityIsHeld", TU8T::Write, 1, -kInf, {0x00}, 1},
    {"Truncated16JustBelowTheTop", TSigned<2, TTruncated>::Write, 2, 32767.99, {0xFF, 0x7F}, 0},
    {"Truncated16AtTheTopPlusOne", TSigned<2, TTruncated>::Write, 2, 32768.0, {0xFF, 0x7F}, 1},
    {"Truncated16MinusOne", TSigned<2, TTruncated>::Write, 2, -1.5, {0xFF, 0xFF}, 0},
    {"Truncated24Bottom", TSigned<3, TTruncated>::Write, 3, -8388608.9, {0x00, 0x00, 0x80}, 0},
    {"Truncated24BelowTheBottom", TSigned<3, TTruncated>::Write, 3, -8388609.0, {0x00, 0x00, 0x80}, 1},
    {"Truncated32Top", TSigned<4, TTruncated>::Write, 4, 2147483647.5, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
    {"Truncated32NaN", TSigned<4, TTruncated>::Write, 4, kNaN, {0x00, 0x00, 0x00, 0x00}, 1},
    // Rounded to nearest, halves away from zero (not to even), then held.
    {"RoundedU8HalfUp", TU8R::Write, 1, 126.5, {0xFF}, 0},
    {"RoundedU8JustBelowTheHalfPastTheTop", TU8R::Write, 1, 127.49, {0xFF}, 0},
    {"RoundedU8HalfPastTheTopIsHeld", TU8R::Write, 1, 127.5, {0xFF}, 1},
    {"RoundedU8JustAboveTheHalfBelowTheBottom", TU8R::Write, 1, -128.49, {0x00}, 0},
    {"RoundedU8HalfBelowTheBottomIsHeld", TU8R::Write, 1, -128.5, {0x00}, 1},
    {"RoundedU8PlusHalf", TU8R::Write, 1, 0.5, {0x81}, 0},
    {"RoundedU8MinusHalf", TU8R::Write, 1, -0.5, {0x7F}, 0},
    {"RoundedU8TwoAndAHalfAwayFromZero", TU8R::Write, 1, 2.5, {0x83}, 0},
    {"RoundedU8MinusTwoAndAHalfAwayFromZero", TU8R::Write, 1, -2.5, {0x7D}, 0},
    // The largest double below one half: no add-a-half trick rounds it right.
    {"RoundedU8LargestBelowAHalf", TU8R::Write, 1, 0.49999999999999994, {0x80}, 0},
    {"RoundedU8NaNIsSilence", TU8R::Write, 1, kNaN, {0x80}, 1},
    {"Rounded16HalfBelowTheBottomIsHeld", TSigned<2, TRounded>::Write, 2, -32768.5, {0x00, 0x80}, 1},
    {"Rounded16JustAboveTheHalfBelowTheBottom", TSigned<2, TRounded>::Write, 2, -32768.4, {0x00, 0x80}, 0},
    {"Rounded24HalfPastTheTopIsHeld", TSigned<3, TRounded>::Write, 3, 8388607.5, {0xFF, 0xFF, 0x7F}, 1},
    {"Rounded24HalfBelowTheTop", TSigned<3, TRounded>::Write, 3, 8388606.5, {0xFF, 0xFF, 0x7F}, 0},
    {"Rounded32HalfBelowTheBottomIsHeld", TSigned<4, TRounded>::Write, 4, -2147483648.5, {0x00, 0x00, 0x00, 0x80}, 1},
    {"Rounded32MinusOneAndAHalf", TSigned<4, TRounded>::Write, 4, -1.5, {0xFE, 0xFF, 0xFF, 0xFF}, 0},
    // Floats: full scale itself is not above it; not finite is written as 0.
    {"Float32FullScale", TFloat32::Write, 4, 1.0, {0x00, 0x00, 0x80, 0x3F}, 0, 0},
    {"Float32MinusFullScale", TFloat32::Write, 4, -1.0, {0x00, 0x00, 0x80, 0xBF}, 0, 0},
    {"Float32AboveFullScaleIsKept", TFloat32::Write, 4, 1.5, {0x00, 0x00, 0xC0, 0x3F}, 0, 1},
    {"Float32PastItsRangeIsZero", TFloat32::Write, 4, 1e39, {0x00, 0x00, 0x00, 0x00}, 1, 0},
    {"Float32NaNIsZero", TFloat32::Write, 4, kNaN, {0x00, 0x00, 0x00, 0x00}, 1, 0},
    {"Float64BelowMinusFullScaleIsKept", TFloat64::Write, 8, -2.0, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}, 0, 1},
    {"Float64FullScale", TFloat64::Write, 8, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 0, 0},
    {"Float64InfinityIsZero", TFloat64::Write, 8, -kInf, {0, 0, 0, 0, 0, 0, 0, 0}, 1, 0},
};

class SampleWrite : public testing::TestWithParam<TWriteRow> {};

TEST_P(SampleWrite, StoresTheHeldValueAndCountsWhatDidNotFit) {
    const TWriteRow& row = GetParam();
    TBytes stored(std::size_t(row.bytes), 0xAA);
    TFilterCounts counts;
    row.write(row.value, stored.data(), counts);
    EXPECT_EQ(stored, row.stored);
    EXPECT_EQ(counts.clipped, row.clipped);
    EXPECT_EQ(counts.aboveFullScale, row.aboveFullScale);
}

INSTANTIATE_TEST_SUITE_P(Edges, SampleWrite, testing::ValuesIn(kWrites), testsupport::TRowName{});

struct TReadRow {
    const char* name;
    double (*read)(const std::uint8_t*);
    TBytes stored;
    double value;
};

const std::vector<TReadRow> kReads = {
    {"U8Bottom", TU8T::Read, {0x00}, -128.0},
    {"U8Silence", TU8T::Read, {0x80}, 0.0},
    {"U8Top", TU8T::Read, {0xFF}, 127.0},
    {"Signed16Bottom", TSigned<2, TTruncated>::Read, {0x00, 0x80}, -32768.0},
    {"Signed16MinusOne", TSigned<2, TTruncated>::Read, {0xFF, 0xFF}, -1.0},
    {"Signed24Bottom", TSigned<3, TTruncated>::Read, {0x00, 0x00, 0x80}, -8388608.0},
    {"Signed24Top", TSigned<3, TTruncated>::Read, {0xFF, 0xFF, 0x7F}, 8388607.0},
    {"Signed24MinusOne", TSigned<3, TTruncated>::Read, {0xFF, 0xFF, 0xFF}, -1.0},
    {"Signed32Bottom", TSigned<4, TTruncated>::Read, {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
    {"Signed32LowBytesFirst", TSigned<4, TTruncated>::Read, {0x01, 0x02, 0x03, 0x04}, 67305985.0},
    {"Float32Half", TFloat32::Read, {0x00, 0x00, 0x00, 0x3F}, 0.5},
    {"Float64MinusTwo", TFloat64::Read, {0, 0, 0, 0, 0, 0, 0x00, 0xC0}, -2.0},
};

class SampleRead : public testing::TestWithParam<TReadRow> {};

TEST_P(SampleRead, GivesTheStoredValue) {
    const TReadRow& row = GetParam();
    EXPECT_EQ(row.read(row.stored.data()), row.value);
}

INSTANTIATE_TEST_SUITE_P(Edges, SampleRead, testing::ValuesIn(kReads), testsupport::TRowName{});

}  // namespace
