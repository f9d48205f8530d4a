#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FilterDesign.h"
#include "MathHook.h"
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

namespace {

// The design as it was first written, kept as the reference: each of the 64
// values its own 256 cosines, under the math-error watch.
template <typename Math>
double ReferenceImpulseValue(const double (&curve)[kGridPoints], int i) {
    constexpr double kTwoPi = 6.283185307179586;
    double sum = 0.0;
    for (int j = 0; j < kGridPoints; ++j) {
        double x = ((j * kTwoPi) * i) / kGridPoints;
        sum = Math::Cos(x) * curve[j] + sum;
    }
    return sum;
}

void ReferenceDesign(const double (&curve)[kGridPoints], double (&impulse)[kGridPoints], double (&taps)[kGridPoints]) {
    {
        TMathErrorWatch watch;
        auto compute = [&](int i) {
            impulse[i] = watch.Run([&](auto math) { return ReferenceImpulseValue<decltype(math)>(curve, i); });
        };
        for (int i = 0; i < 32; ++i) compute(i);
        for (int i = kGridPoints - 32; i < kGridPoints; ++i) compute(i);
    }
    for (int i = 0; i < kGridPoints; ++i) taps[(i + 32) % kGridPoints] = impulse[i];
    double sum = 0.0;
    for (int k = 0; k < kTapCount; ++k) sum = taps[k] + sum;
    for (int k = 0; k < kTapCount; ++k) taps[k] = taps[k] / sum;
}

// Bits, so that a NaN or a signed zero compares as it is.
bool SameBits(const double (&a)[kGridPoints], const double (&b)[kGridPoints], std::string& where) {
    for (int k = 0; k < kGridPoints; ++k) {
        if (std::bit_cast<std::uint64_t>(a[k]) != std::bit_cast<std::uint64_t>(b[k])) {
            where = "index ";
            where += std::to_string(k);
            return false;
        }
    }
    return true;
}

void ExpectSameAsReference(const double (&curve)[kGridPoints], const std::string& setting) {
    auto made = std::make_unique<TClassicDesign>();
    auto reference = std::make_unique<TClassicDesign>();
    DesignFilter(curve, made->impulse, made->taps);
    ReferenceDesign(curve, reference->impulse, reference->taps);
    std::string where;
    EXPECT_TRUE(SameBits(made->impulse, reference->impulse, where)) << setting << ", impulse " << where;
    EXPECT_TRUE(SameBits(made->taps, reference->taps, where)) << setting << ", taps " << where;
}

std::string Described(std::uint32_t rate, const TBandLevels& levels) {
    std::ostringstream text;
    text << rate << " Hz, levels";
    for (auto level : levels) text << ' ' << level;
    return text.str();
}

}  // namespace

// Every rate the tool meets, the extreme and flat settings, each band alone
// at either end, and random settings: the taps are the reference's, bit for bit.
TEST(FilterDesign, TapsAreTheCosineSumsBitForBitOverManySettings) {
    std::vector<TBandLevels> settings = {kFlat, {}, {100, 100, 100, 100, 100, 100, 100, 100, 100},
                                         {0, 100, 0, 100, 0, 100, 0, 100, 0}, {100, 100, 0, 0, 100, 100, 100, 0, 0}};
    for (int band = 0; band < 9; ++band) {
        for (std::int16_t end : {std::int16_t(0), std::int16_t(100)}) {
            TBandLevels levels = kFlat;
            levels[band] = end;
            settings.push_back(levels);
        }
    }
    std::mt19937 random(26);
    std::uniform_int_distribution<int> level(0, 100);
    for (int n = 0; n < 150; ++n) {
        TBandLevels levels;
        for (auto& l : levels) l = std::int16_t(level(random));
        settings.push_back(levels);
    }
    const std::uint32_t rates[] = {1, 4000, 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 384000};
    double curve[kGridPoints];
    for (std::uint32_t rate : rates) {
        for (const TBandLevels& levels : settings) {
            BuildResponseCurve(curve, rate, levels);
            ExpectSameAsReference(curve, Described(rate, levels));
        }
    }
}

// The design takes any curve, not only a band curve: random values of every
// size and sign, zeros, and one point alone, which picks out one cosine of
// each value's row.
TEST(FilterDesign, AnyCurveGivesTheReferenceBitForBit) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    double curve[kGridPoints];
    for (int n = 0; n < 40; ++n) {
        for (double& point : curve) point = std::ldexp(mantissa(random), exponent(random));
        ExpectSameAsReference(curve, "random curve " + std::to_string(n));
    }
    for (int j = 0; j < kGridPoints; ++j) {
        std::fill(std::begin(curve), std::end(curve), 0.0);
        curve[j] = 1.0;
        ExpectSameAsReference(curve, "point " + std::to_string(j) + " alone");
    }
}
