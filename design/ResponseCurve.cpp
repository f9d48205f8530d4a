// The equalizer's target response: decibels built from the band centres that
// bracket each grid frequency, weighted by log-frequency distance, then
// turned into linear gains.
#include <cmath>

#include "ResponseCurve.h"
#include "MathHook.h"

namespace {

constexpr double kWeightWidth = kCurveWeightWidth;
constexpr double kLowerLimit = kCurveLowerLimit;
constexpr double kUpperLimit = kCurveUpperLimit;

template <typename Math>
double BandContribution(int band, double frequency, const TBandLevels& levels) {
    double gain = LevelToGain(levels[band]);
    double ratio = frequency / kBandCentres[band];
    double weight = kWeightWidth - std::fabs(Math::Log10(ratio));
    return (gain * weight) / kWeightWidth;
}

// Decibels at one frequency: every bracketing interval adds its two bands,
// so a frequency on an inner band centre counts that band twice.
template <typename Math>
double DecibelsAt(double f, const TBandLevels& levels) {
    double decibels = 0.0;
    if (kLowerLimit < f && f < kBandCentres[0]) decibels = BandContribution<Math>(0, f, levels) + decibels;
    for (int band = 0; band + 1 < kBandCount; ++band) {
        if (kBandCentres[band] <= f && f <= kBandCentres[band + 1]) {
            decibels = BandContribution<Math>(band, f, levels) + decibels;
            decibels = BandContribution<Math>(band + 1, f, levels) + decibels;
        }
    }
    if (kBandCentres[kBandCount - 1] < f && f < kUpperLimit)
        decibels = BandContribution<Math>(kBandCount - 1, f, levels) + decibels;
    return decibels;
}

}  // namespace

void BuildResponseCurve(double (&curve)[kGridPoints], std::uint32_t sampleRate, const TBandLevels& levels) {
    TMathErrorWatch watch;
    double spacing = double(sampleRate) / kGridPoints;
    for (int i = 0; i < kGridPoints / 2; ++i) {
        double f = i * spacing;
        double gain = watch.Run([&](auto math) {
            using Math = decltype(math);
            double decibels = DecibelsAt<Math>(f, levels);
            return Math::Pow(10.0, decibels / 20.0);
        });
        curve[i] = gain;
        curve[kGridPoints - 1 - i] = gain;
    }
}
