// The precise design against its target, evaluated from the taps alone,
// and the FFT convolution against the plain sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "FftConvolver.h"
#include "PreciseDesign.h"
#include "Presets.h"

namespace {

struct TTargetRow {
    TBandLevels levels;
    double decibels[kBandCount];
};

const TTargetRow kTargets[] = {
#include "PreciseTargets.inc"
};

constexpr std::uint32_t kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100,
                                          48000, 88200, 96000, 176400, 192000};

// |sum of tap n times e^(-i w n)| in dB, straight from the definition.
double DftDecibels(const std::vector<double>& taps, double frequency, std::uint32_t rate) {
    const double w = 2.0 * 3.14159265358979323846 * frequency / rate;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n) sum += taps[n] * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::abs(sum));
}

class PreciseDesignAtRate : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(PreciseDesignAtRate, RealisesEveryCentreBelowFortyFivePercentOfTheRateWithinHalfADecibel) {
    const std::uint32_t rate = GetParam();
    double worst = 0.0;
    for (const TTargetRow& row : kTargets) {
        std::vector<double> taps = DesignPreciseTaps(row.levels, rate);
        for (int band = 0; band < kBandCount; ++band) {
            double f = kBandCentres[std::size_t(band)];
            if (f >= 0.45 * rate) continue;
            double miss = DftDecibels(taps, f, rate) - row.decibels[band];
            worst = std::max(worst, std::fabs(miss));
            EXPECT_LT(std::fabs(miss), 0.5) << rate << " Hz, band " << f << " Hz, levels " << ::testing::PrintToString(row.levels);
        }
    }
    RecordProperty("worst_miss_db", std::to_string(worst));
}

// The centres' log-midpoints below 0.45 x the rate.
std::vector<double> MidpointsBelow(std::uint32_t rate) {
    std::vector<double> midpoints;
    for (int band = 0; band + 1 < kBandCount; ++band) {
        double f = std::sqrt(kBandCentres[std::size_t(band)] * kBandCentres[std::size_t(band + 1)]);
        if (f < 0.45 * rate) midpoints.push_back(f);
    }
    return midpoints;
}

TEST_P(PreciseDesignAtRate, RealisesEveryLogMidpointBetweenCentresWithinHalfADecibel) {
    const std::uint32_t rate = GetParam();
    for (const TTargetRow& row : kTargets) {
        std::vector<double> taps = DesignPreciseTaps(row.levels, rate);
        for (double f : MidpointsBelow(rate)) {
            double miss = DftDecibels(taps, f, rate) - PreciseTargetDecibels(f, row.levels);
            EXPECT_LT(std::fabs(miss), 0.5) << rate << " Hz, " << f << " Hz, levels " << ::testing::PrintToString(row.levels);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CommonRates, PreciseDesignAtRate, ::testing::ValuesIn(kCommonRates));

struct TLengthRow {
    TBandLevels levels;
    std::uint32_t rate;
    std::size_t taps;
};

const TLengthRow kLengths[] = {
#include "PreciseLengths.inc"
};

TEST(PreciseLength, EachSettingTakesTheShortestHalfLengthThatFollowsIt) {
    for (const TLengthRow& row : kLengths)
        EXPECT_EQ(DesignPreciseTaps(row.levels, row.rate).size(), row.taps)
            << row.rate << " Hz, levels " << ::testing::PrintToString(row.levels);
}

TEST(PreciseLength, ChosenTapsComeWithinTheMarginAtAndBetweenCentres) {
    for (const TLengthRow& row : kLengths) {
        std::vector<double> taps = DesignPreciseTaps(row.levels, row.rate), checked = MidpointsBelow(row.rate);
        for (double f : kBandCentres)
            if (f < 0.45 * row.rate) checked.push_back(f);
        for (double f : checked) {
            double miss = DftDecibels(taps, f, row.rate) - PreciseTargetDecibels(f, row.levels);
            EXPECT_LE(std::fabs(miss), 0.35 + 1e-6)
                << row.rate << " Hz, " << f << " Hz, levels " << ::testing::PrintToString(row.levels);
        }
    }
}

// The design's test of a length as it was made before, a cosine a tap:
// FollowsPreciseTarget must decide as it does, the taps it passes as near
// the margin as they come.
bool FollowsTargetByCosines(const std::vector<double>& taps, const TBandLevels& levels, std::uint32_t rate) {
    std::vector<double> checked = MidpointsBelow(rate);
    for (double f : kBandCentres)
        if (f < 0.45 * rate) checked.push_back(f);
    return std::ranges::all_of(checked, [&](double f) {
        return std::fabs(SymmetricTapsDecibels(taps, f, rate) - PreciseTargetDecibels(f, levels)) <= 0.35;
    });
}

// The gain that puts the taps' worst miss at the margin on the side it lies, shifted by `by` dB.
double GainToTheMargin(const std::vector<double>& taps, const TBandLevels& levels, std::uint32_t rate, double by) {
    std::vector<double> checked = MidpointsBelow(rate);
    for (double f : kBandCentres)
        if (f < 0.45 * rate) checked.push_back(f);
    double worst = 0.0;
    for (double f : checked) {
        double miss = SymmetricTapsDecibels(taps, f, rate) - PreciseTargetDecibels(f, levels);
        if (std::fabs(miss) > std::fabs(worst)) worst = miss;
    }
    double toMargin = (worst >= 0 ? 0.35 : -0.35) - worst + by;
    return std::pow(10.0, toMargin / 20.0);
}

TEST(PreciseLength, FollowingTheTargetIsDecidedAsByACosineATap) {
    std::vector<TBandLevels> settings = {{0, 50, 50, 50, 100, 50, 50, 50, 50}, {25, 25, 38, 50, 50, 13, 50, 75, 100}};
    for (const TPreset& preset : BuiltInPresets()) settings.push_back(preset.levels);
    for (const TBandLevels& levels : settings)
        for (std::uint32_t rate : {8000u, 44100u, 96000u}) {
            if (levels == kFlatLevels) continue;
            std::vector<double> designed = DesignPreciseTaps(levels, rate);
            // The designed taps, and the same scaled to lie a hair either side of the margin.
            const double kUnscaled = HUGE_VAL;
            for (double by : {kUnscaled, 0.0, 1e-15, -1e-15, 4e-15, -4e-15, 1.6e-14, -1.6e-14, 1e-13, -1e-13, 1e-9,
                              -1e-9, 1e-3, -1e-3}) {
                std::vector<double> taps = designed;
                if (by != kUnscaled) {
                    const double gain = GainToTheMargin(designed, levels, rate, by);
                    for (double& tap : taps) tap *= gain;
                }
                EXPECT_EQ(FollowsPreciseTarget(taps, levels, rate), FollowsTargetByCosines(taps, levels, rate))
                    << rate << " Hz, " << by << " dB past the margin, levels " << ::testing::PrintToString(levels);
            }
        }
}

TEST(PreciseTarget, AtTheCentresIsWhatItsScriptComputes) {
    for (const TTargetRow& row : kTargets)
        for (int band = 0; band < kBandCount; ++band)
            EXPECT_NEAR(PreciseTargetDecibels(kBandCentres[std::size_t(band)], row.levels), row.decibels[band], 1e-9)
                << "band " << band << " of " << ::testing::PrintToString(row.levels);
}

TEST(PreciseTarget, EveryBuiltInPresetHasARowInTheTable) {
    for (const TPreset& preset : BuiltInPresets()) {
        if (preset.levels == kFlatLevels) continue;
        bool found = std::any_of(std::begin(kTargets), std::end(kTargets),
                                 [&](const TTargetRow& row) { return row.levels == preset.levels; });
        EXPECT_TRUE(found) << preset.name;
    }
}

TEST(PreciseTarget, IsZeroAtAndBeyondTheLimits) {
    TBandLevels top{};
    top.fill(kTopLevel);
    for (double f : {0.0, 10.0, 15.0, 16000.0, 20000.0}) EXPECT_EQ(PreciseTargetDecibels(f, top), 0.0) << f;
    EXPECT_GT(PreciseTargetDecibels(20.0, top), 0.0);
    EXPECT_GT(PreciseTargetDecibels(12000.0, top), 0.0);
}

TEST(PreciseDesign, FlatSettingDesignsTheUnitImpulse) {
    for (std::uint32_t rate : kCommonRates) EXPECT_EQ(DesignPreciseTaps(kFlatLevels, rate), std::vector<double>{1.0});
}

// The taps from the centre out, as precise_taps.py works them out.
const double kPreciseTaps[] = {
#include "PreciseTaps.inc"
};

TEST(PreciseDesign, TapsAreTheTargetsImpulseOnAGridOfFourPointsPerTap) {
    TBandLevels levels = kFlatLevels;
    levels[5] = kTopLevel;
    std::vector<double> taps = DesignPreciseTaps(levels, 8000);
    ASSERT_EQ(taps.size(), 2 * std::size(kPreciseTaps) - 1);
    const std::size_t half = taps.size() / 2;
    for (std::size_t k = 0; k <= half; ++k) EXPECT_NEAR(taps[half + k], kPreciseTaps[k], 1e-13) << "tap " << k;
}

TEST(PreciseDesign, TapsAreSymmetricAroundTheMiddle) {
    TBandLevels levels = kFlatLevels;
    levels[0] = kTopLevel;
    levels[5] = kBottomLevel;
    std::vector<double> taps = DesignPreciseTaps(levels, 22050);
    ASSERT_EQ(taps.size() % 2, 1u);
    for (std::size_t i = 0; i < taps.size() / 2; ++i) ASSERT_EQ(taps[i], taps[taps.size() - 1 - i]) << i;
}

// Output i of the plain sum: taps centred on input i, silence outside.
std::vector<double> PlainConvolution(const std::vector<double>& taps, const std::vector<double>& x) {
    const std::ptrdiff_t reach = std::ptrdiff_t(taps.size() / 2), n = std::ptrdiff_t(x.size());
    std::vector<double> y(x.size(), 0.0);
    for (std::ptrdiff_t i = 0; i < n; ++i)
        for (std::ptrdiff_t k = -reach; k <= reach; ++k)
            if (i + k >= 0 && i + k < n) y[std::size_t(i)] += taps[std::size_t(reach - k)] * x[std::size_t(i + k)];
    return y;
}

// Segments of the convolver laid end to end over the input.
std::vector<double> ConvolverOutput(const std::vector<double>& taps, const std::vector<double>& x, std::size_t size) {
    TFftConvolver conv(taps, size);
    auto ws = conv.NewWorkspace();
    auto segment = conv.NewSegment();
    const std::ptrdiff_t reach = std::ptrdiff_t(conv.Reach());
    std::vector<double> y;
    for (std::size_t start = 0; start < x.size(); start += conv.Hop()) {
        for (std::size_t j = 0; j < conv.SegmentSize(); ++j) {
            std::ptrdiff_t at = std::ptrdiff_t(start + j) - reach;
            segment[j] = at >= 0 && at < std::ptrdiff_t(x.size()) ? x[std::size_t(at)] : 0.0;
        }
        conv.Filter(segment.get(), ws);
        const double* outputs = segment.get() + conv.OutputOffset();
        for (std::size_t i = 0; i < conv.Hop() && start + i < x.size(); ++i) y.push_back(outputs[i]);
    }
    return y;
}

TEST(FftConvolver, MatchesThePlainSumOfAnOddAsymmetricFilterOverManyHops) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // A small transform, and the size a run takes (still several hops over the input).
    for (bool fast : {false, true})
        for (std::size_t length : {1u, 3u, 257u}) {
            const std::size_t size = fast ? TFftConvolver::FastSize(length) : 1024;
            std::vector<double> taps(length), x(100000);
            for (double& t : taps) t = value(random);
            for (double& v : x) v = value(random);
            std::vector<double> expected = PlainConvolution(taps, x), got = ConvolverOutput(taps, x, size);
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-10) << length << " taps, " << size << " points, output " << i;
        }
}

// Output i of the plain sum alone.
double PlainOutput(const std::vector<double>& taps, const std::vector<double>& x, std::size_t i) {
    const std::ptrdiff_t reach = std::ptrdiff_t(taps.size() / 2), n = std::ptrdiff_t(x.size());
    double sum = 0.0;
    for (std::ptrdiff_t k = -reach; k <= reach; ++k) {
        std::ptrdiff_t at = std::ptrdiff_t(i) + k;
        if (at >= 0 && at < n) sum += taps[std::size_t(reach - k)] * x[std::size_t(at)];
    }
    return sum;
}

// Every length of the design's ladder at the common rates, the shortest
// filter, and one longer than the ladder's longest.
std::vector<std::size_t> LadderLengths() {
    std::vector<std::size_t> lengths{3, 2 * PreciseHalfLength(384000) + 1};
    for (std::uint32_t rate : kCommonRates)
        for (int halvings = 0; halvings <= 5; ++halvings) lengths.push_back(2 * PreciseHalfLength(rate, halvings) + 1);
    std::ranges::sort(lengths);
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

TEST(FftConvolver, EveryLadderLengthInItsFastSizeMatchesThePlainSumAcrossHops) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (std::size_t length : LadderLengths()) {
        const std::size_t size = TFftConvolver::FastSize(length);
        ASSERT_GT(size, length) << length << " taps";
        const std::size_t hop = size - length + 1;
        std::vector<double> taps(length), x(2 * hop + hop / 3 + 7);  // the last hop cut short
        for (double& t : taps) t = value(random) / std::sqrt(double(length));
        for (double& v : x) v = value(random);
        std::vector<double> got = ConvolverOutput(taps, x, size);
        ASSERT_EQ(got.size(), x.size());
        // Both sides of every hop's edges, the reach's, the ends, and a few between.
        std::vector<std::size_t> checked{0, 1, length / 2, hop - 1, hop, 2 * hop - 1, 2 * hop, x.size() - 1};
        std::uniform_int_distribution<std::size_t> anywhere(0, x.size() - 1);
        for (int k = 0; k < 16; ++k) checked.push_back(anywhere(random));
        for (std::size_t i : checked)
            ASSERT_NEAR(got[i], PlainOutput(taps, x, i), 1e-11) << length << " taps, " << size << " points, output " << i;
    }
}

}  // namespace
