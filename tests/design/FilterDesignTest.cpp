#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "FilterDesign.h"
#include "ResponseCurve.h"

namespace {

std::unique_ptr<TClassicDesign> Designed(std::uint32_t rate, const TBandLevels& levels,
                                         const TDesignProgress& progress = nullptr) {
    auto job = std::make_unique<TClassicDesign>();
    BuildResponseCurve(job->curve, rate, levels);
    DesignFilter(job->curve, job->impulse, job->taps, progress);
    return job;
}

double TapSum(const TClassicDesign& job) {
    double sum = 0;
    for (int k = 0; k < kTapCount; ++k) sum += job.taps[k];
    return sum;
}

// The unnormalised sum, in the order the design forms it.
double RawSum(const TClassicDesign& job) {
    double sum = 0.0;
    for (int k = 0; k < kTapCount; ++k) sum = job.impulse[(k + 224) % 256] + sum;
    return sum;
}

constexpr TBandLevels kFlat = kFlatLevels;

}  // namespace

TEST(FilterDesign, FlatCurveGivesADelayedImpulse) {
    auto job = Designed(44100, kFlat);
    EXPECT_EQ(job->impulse[0], 256.0);
    for (int i = 1; i < 32; ++i) EXPECT_LT(std::fabs(job->impulse[i]), 1e-11) << i;
    for (int i = 224; i < 256; ++i) EXPECT_LT(std::fabs(job->impulse[i]), 1e-11) << i;
    EXPECT_NEAR(RawSum(*job), 256.0, 1e-9);
    EXPECT_NEAR(job->taps[32], 1.0, 1e-13);
    for (int k = 0; k < kTapCount; ++k) {
        if (k != 32) {
            EXPECT_LT(std::fabs(job->taps[k]), 1e-13) << k;
        }
    }
}

TEST(FilterDesign, ProgressClimbsToTwentyInSixtyFourExactSteps) {
    std::vector<double> progress;
    Designed(44100, kFlat, [&](double p) { progress.push_back(p); });
    ASSERT_EQ(progress.size(), 64u);
    for (int n = 1; n <= 64; ++n) EXPECT_EQ(progress[n - 1], 0.3125 * n);
    EXPECT_EQ(progress.back(), 20.0);
}

TEST(FilterDesign, TapsAreSymmetricAndSumToOneForAnySettings) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> level(0, 100);
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) {
        TBandLevels levels;
        for (auto& l : levels) l = std::int16_t(level(random));
        auto job = Designed(rate, levels);
        EXPECT_NEAR(TapSum(*job), 1.0, 1e-9) << rate;
        for (int m = 1; m < 32; ++m)
            EXPECT_NEAR(job->taps[32 - m], job->taps[32 + m], 1e-12) << rate << " tap " << m;
    }
}

TEST(FilterDesign, NegativeRawSumStillNormalisesToOne) {
    const TBandLevels levels = {100, 100, 0, 0, 100, 100, 100, 0, 0};
    auto job = Designed(8000, levels);
    EXPECT_NEAR(RawSum(*job), -66.18, 0.01);
    EXPECT_NEAR(TapSum(*job), 1.0, 1e-9);
    EXPECT_LT(job->taps[32], 0.0);  // the sign flipped with the sum
}

TEST(FilterDesign, LeavesTheCurveAsItWas) {
    const TBandLevels levels = {0, 10, 20, 30, 40, 60, 70, 80, 100};
    auto job = std::make_unique<TClassicDesign>();
    BuildResponseCurve(job->curve, 32000, levels);
    double before[kGridPoints];
    std::copy(std::begin(job->curve), std::end(job->curve), before);
    DesignFilter(job->curve, job->impulse, job->taps);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(job->curve)));
}
