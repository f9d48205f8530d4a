/*
 * Checks gain curves built from nine band levels and a sample rate, point by point. The tests go
 * through CurveFor, which fills the curve inside a fresh TClassicDesign and hands back its owner.
 * Point i of the lower half stands for i x rate / 256 Hz, so each test picks a rate that puts
 * points on, between or beyond the bands. Level 50 leaves the gain at 1.0, level 0 boosts and
 * level 100 cuts. The upper half repeats the lower one backwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "FilterDesign.h"
#include "ResponseCurve.h"

namespace {

struct Levels {
    TBandLevels values = kFlatLevels;
};

Levels WithBand(int band, std::int16_t level) {
    Levels l;
    l.values[band] = level;
    return l;
}

std::unique_ptr<TClassicDesign> CurveFor(std::uint32_t rate, const Levels& levels) {
    auto job = std::make_unique<TClassicDesign>();
    BuildResponseCurve(job->curve, rate, levels.values);
    return job;
}

Levels Extreme() { return Levels{{0, 100, 0, 100, 0, 100, 0, 100, 0}}; }

}  // namespace

TEST(ResponseCurve, FlatLevelsGiveUnitGainEverywhere) {
    for (std::uint32_t rate : {0u, 1u, 8000u, 11025u, 44100u, 48000u, 4294967295u}) {
        auto job = CurveFor(rate, Levels{});
        for (int i = 0; i < kGridPoints; ++i) ASSERT_EQ(job->curve[i], 1.0) << rate << " point " << i;
    }
}

TEST(ResponseCurve, RatesWithNoPointInsideTheBandsGiveUnitGain) {
    // At 4096000 Hz point 1 already lies at 4096000 / 256 = 16000 Hz, where the top band has
    // ended, and at rate 0 every point lies at 0 Hz.
    for (std::uint32_t rate : {0u, 4096000u, 4294967295u}) {
        auto job = CurveFor(rate, Extreme());
        for (int i = 0; i < kGridPoints; ++i) ASSERT_EQ(job->curve[i], 1.0) << rate << " point " << i;
    }
}

TEST(ResponseCurve, UpperHalfMirrorsTheLowerWithoutAMiddlePoint) {
    for (std::uint32_t rate : {8000u, 22050u, 44100u, 96000u}) {
        auto job = CurveFor(rate, Extreme());
        EXPECT_EQ(job->curve[0], 1.0);
        EXPECT_EQ(job->curve[255], 1.0);
        // With 256 points, i = 127 pairs with 255 - 127 = 128, so the two middle points are equal
        // neighbours.
        EXPECT_EQ(job->curve[128], job->curve[127]);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(job->curve[255 - i], job->curve[i]) << i;
    }
}

TEST(ResponseCurve, BandCentreOnAGridPointCountsTwice) {
    // Points lie 62.5 Hz apart, so point 16 is exactly 1000 Hz. Both intervals that meet there add
    // their 12 dB, while point 15 at 937.5 Hz gets one share, about 12 x log2(937.5 / 500) = 10.88
    // dB.
    auto job = CurveFor(16000, WithBand(5, 0));
    EXPECT_EQ(job->curve[16], 15.848931924611133);  // 24 dB at 1000 Hz
    EXPECT_NEAR(job->curve[15], 3.500489588, 1e-9);
    EXPECT_NEAR(job->curve[17], 3.527906493, 1e-9);
    EXPECT_NEAR(20 * std::log10(job->curve[15]), 10.882575803, 1e-9);
    EXPECT_NEAR(20 * std::log10(job->curve[17]), 10.950341313, 1e-9);
}

TEST(ResponseCurve, TopBandCentreLiesInOneIntervalOnly) {
    auto job = CurveFor(32000, WithBand(8, 0));
    EXPECT_EQ(job->curve[64], 3.9810717055349722);  // 12 dB at 8000 Hz
}

TEST(ResponseCurve, AtCdRateTheLowestBandsReachNoPoint) {
    auto boosted = CurveFor(44100, Levels{{0, 0, 50, 50, 50, 50, 50, 50, 50}});
    for (int i = 0; i < kGridPoints; ++i) ASSERT_EQ(boosted->curve[i], 1.0) << i;

    auto top = CurveFor(44100, WithBand(8, 0));
    EXPECT_GT(top->curve[92], 1.0);  // 15848 Hz: the 8 kHz band alone
    // Points are about 172.27 Hz apart, so point 93 is at 16020 Hz, just past the band's end at
    // 16000 Hz.
    for (int i = 93; i < 128; ++i) ASSERT_EQ(top->curve[i], 1.0) << i;
}

TEST(ResponseCurve, AtEightKilohertzTheTopBandReachesNoPoint) {
    // The highest point, 127, is at 3968.75 Hz, short of 4000 Hz where this band starts to act.
    auto job = CurveFor(8000, WithBand(8, 0));
    for (int i = 0; i < kGridPoints; ++i) ASSERT_EQ(job->curve[i], 1.0) << i;
}

TEST(ResponseCurve, CutAndBoostAreMirrorImagesInDecibels) {
    auto boost = CurveFor(22050, WithBand(4, 0));
    auto cut = CurveFor(22050, WithBand(4, 100));
    for (int i = 1; i < 128; ++i)
        ASSERT_NEAR(std::log10(boost->curve[i]), -std::log10(cut->curve[i]), 1e-12) << i;
}

// Levels far past the sliders' range: at 8000 Hz every point of the lower
// half but 0 Hz (31.25 Hz to 3968.75 Hz, points 1 to 127) lies between two
// bands, and 10 to the power of its decibels over 20 leaves the doubles' range.
TEST(ResponseCurve, LevelsPastTheRangeTellEachPowersErrorAndGiveTheLibrarysResult) {
    struct Row { const char* name; std::int16_t level; double gain; };
    const Row rows[] = {{"overflow", -32768, HUGE_VAL}, {"underflow", 32767, 0.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Levels levels;
        levels.values.fill(row.level);
        testing::internal::CaptureStdout();
        auto job = CurveFor(8000, levels);
        std::string told = testing::internal::GetCapturedStdout();
        std::string expected;
        // The message is expected once for each point from 1 to 127. Mirroring into the upper half
        // must add none, and point 0 takes no part.
        for (int i = 1; i <= 127; ++i) expected += "math error pow\n";
        EXPECT_EQ(told, expected);
        EXPECT_EQ(job->curve[0], 1.0);
        for (int i = 1; i <= 127; ++i) ASSERT_EQ(job->curve[i], row.gain) << "point " << i;
    }
}
