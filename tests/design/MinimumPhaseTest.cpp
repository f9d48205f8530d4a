// The minimum-phase twin of symmetric taps against filters factored by
// hand, and the taps a precise run convolves in each phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "MinimumPhase.h"
#include "PreciseDesign.h"

namespace {

// (a + b z^-1)(c + d z^-1) with |b| > |a|: its zero outside the unit circle
// moved to its mirror image inside, (b + a z^-1), keeps the magnitude.
struct TFactoredRow {
    const char* name;
    std::vector<double> symmetric;
    std::vector<double> minimum;
};

const TFactoredRow kFactored[] = {
    // (1 + 2 z^-1)(1 + 0.5 z^-1) -> (2 + z^-1)(1 + 0.5 z^-1)
    {"zeros at -2 and -0.5", {1.0, 2.5, 1.0}, {2.0, 2.0, 0.5}},
    // (1 - 2 z^-1)(1 - 0.5 z^-1) -> (2 - z^-1)(1 - 0.5 z^-1)
    {"zeros at 2 and 0.5", {1.0, -2.5, 1.0}, {2.0, -2.0, 0.5}},
    // (1 + 1.1 z^-1)(1 + z^-1 / 1.1) -> (1.1 + z^-1)(1 + z^-1 / 1.1): zeros near the circle
    {"zeros at -1.1 and -1/1.1", {1.0, 1.1 + 1.0 / 1.1, 1.0}, {1.1, 2.0, 1.0 / 1.1}},
    // (1 + 3 z^-1)(1 + z^-1 / 3)(1 - 2 z^-1)(1 - 0.5 z^-1) = 1 + (5/6) z^-1 - (19/3) z^-2 + (5/6) z^-3 + z^-4
    // -> (3 + z^-1)(1 + z^-1 / 3)(2 - z^-1)(1 - 0.5 z^-1) = 6 - 2 z^-1 - (11/6) z^-2 + (1/3) z^-3 + (1/6) z^-4
    {"four zeros", {1.0, 5.0 / 6.0, -19.0 / 3.0, 5.0 / 6.0, 1.0}, {6.0, -2.0, -11.0 / 6.0, 1.0 / 3.0, 1.0 / 6.0}},
    {"a single tap", {0.5}, {0.5}},
};

TEST(MinimumPhaseTest, FactoredFiltersHaveTheirZerosMovedInside) {
    for (const TFactoredRow& row : kFactored) {
        SCOPED_TRACE(row.name);
        std::vector<double> minimum = MinimumPhaseTaps(row.symmetric);
        ASSERT_EQ(minimum.size(), row.minimum.size());
        for (std::size_t i = 0; i < minimum.size(); ++i) EXPECT_NEAR(minimum[i], row.minimum[i], 1e-9) << i;
    }
}

const TBandLevels kZigzag = {{0, 100, 0, 100, 0, 100, 0, 100, 0}};

TEST(MinimumPhaseTest, LinearRunTakesTheDesignedTapsAsTheyAre) {
    for (std::uint32_t rate : {8000u, 44100u, 96000u})
        EXPECT_EQ(PreciseRunTaps(kZigzag, rate, TFilterPhase::Linear), DesignPreciseTaps(kZigzag, rate)) << rate;
}

TEST(MinimumPhaseTest, MinimumRunTakesTheCausalTapsBehindZerosSoTheMiddleIsTimeZero) {
    std::vector<double> causal = PreciseImpulseResponse(kZigzag, 44100, TFilterPhase::Minimum);
    std::vector<double> run = PreciseRunTaps(kZigzag, 44100, TFilterPhase::Minimum);
    ASSERT_EQ(run.size(), 2 * causal.size() - 1);
    EXPECT_TRUE(std::all_of(run.begin(), run.begin() + long(causal.size() - 1), [](double t) { return t == 0.0; }));
    EXPECT_TRUE(std::equal(causal.begin(), causal.end(), run.begin() + long(causal.size() - 1)));
    EXPECT_EQ(PreciseRunTaps(kFlatLevels, 44100, TFilterPhase::Minimum), std::vector<double>{1.0});
}

TEST(MinimumPhaseTest, ResponseOfTheLinearPhaseIsTheSymmetricTaps) {
    EXPECT_EQ(PreciseImpulseResponse(kZigzag, 48000, TFilterPhase::Linear), DesignPreciseTaps(kZigzag, 48000));
}

}  // namespace
