// The equalizer's target response: the band curve in decibels at each grid
// frequency, turned into linear gains.
#include <cmath>

#include "ResponseCurve.h"
#include "BandCurve.h"
#include "MathHook.h"

namespace {

template <typename Math>
double DecibelsAt(double f, const TBandLevels& levels) {
    return BandCurveDecibels<Math>(f, levels, TCentreOwnership::BothIntervals);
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
