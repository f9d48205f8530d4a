// The curve and the taps, bit for bit, against values worked out apart from
// the program by design_vectors.py beside this file.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FilterDesign.h"
#include "ResponseCurve.h"

namespace {

struct TDesignVector {
    std::uint32_t rate;
    TBandLevels levels;
    std::uint64_t curve[kGridPoints];
    std::uint64_t taps[kTapCount];
};

constexpr TDesignVector kDesignVectors[] = {
#include "DesignVectors.inc"
};

std::string Hex(std::uint64_t bits) {
    char text[19];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bits));
    return text;
}

std::string Describe(const TDesignVector& vector) {
    std::string text = "rate ";
    text += std::to_string(vector.rate);
    text += " levels";
    for (auto level : vector.levels) {
        text += ' ';
        text += std::to_string(level);
    }
    return text;
}

template <std::size_t N>
testing::AssertionResult SameBits(const std::uint64_t (&expected)[N], const double* actual) {
    std::string mismatches;
    for (std::size_t k = 0; k < N; ++k) {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(actual[k]);
        if (bits == expected[k]) continue;
        mismatches += "\n  [";
        mismatches += std::to_string(k);
        mismatches += "] expected ";
        mismatches += Hex(expected[k]);
        mismatches += " got ";
        mismatches += Hex(bits);
    }
    if (mismatches.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "differing values:" << mismatches;
}

std::unique_ptr<TClassicDesign> CurveFor(std::uint32_t rate, const TBandLevels& levels) {
    auto job = std::make_unique<TClassicDesign>();
    BuildResponseCurve(job->curve, rate, levels);
    return job;
}

}  // namespace

TEST(DesignVectors, CurveHasTheExactBitsOfTheDesignedArithmetic) {
    for (const auto& vector : kDesignVectors) {
        auto job = CurveFor(vector.rate, vector.levels);
        EXPECT_TRUE(SameBits(vector.curve, job->curve)) << Describe(vector);
    }
}

TEST(DesignVectors, TapsHaveTheExactBitsOfTheDesignedArithmetic) {
    for (const auto& vector : kDesignVectors) {
        auto job = CurveFor(vector.rate, vector.levels);
        DesignFilter(job->curve, job->impulse, job->taps);
        EXPECT_TRUE(SameBits(vector.taps, job->taps)) << Describe(vector);
    }
}

// At 3840 Hz the grid spacing is 15 Hz: point 1 sits on the open lower limit.
TEST(DesignVectors, FifteenHertzLiesOutsideEveryInterval) {
    auto job = CurveFor(3840, TBandLevels{0, 10, 20, 30, 40, 60, 70, 80, 100});
    EXPECT_EQ(job->curve[1], 1.0);
    EXPECT_EQ(job->curve[254], 1.0);
}

// At 7936 Hz the spacing is 31 Hz: point 1 sits on the lowest centre, which
// only the 31..62 Hz interval holds, so the band's 12 dB count once.
TEST(DesignVectors, LowestCentreCountsItsBandOnce) {
    TBandLevels levels = kFlatLevels;
    levels[0] = kTopLevel;
    auto job = CurveFor(7936, levels);
    EXPECT_EQ(job->curve[1], std::pow(10.0, 12.0 / 20.0));
    EXPECT_EQ(job->curve[254], std::pow(10.0, 12.0 / 20.0));
}
