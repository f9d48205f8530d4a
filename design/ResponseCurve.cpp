// The equalizer's target response: the band curve in decibels at each grid
// frequency, turned into linear gains.
#include <cmath>
#include <type_traits>

#include "ResponseCurve.h"
#include "BandCurve.h"
#include "MathHook.h"

namespace {

template <typename Math>
double GainAt(double f, const TBandLevels& levels) {
    return Math::Pow(10.0, BandCurveDecibels<Math>(f, levels, TCentreOwnership::BothIntervals) / 20.0);
}

}  // namespace

void BuildResponseCurve(double (&curve)[kGridPoints], std::uint32_t sampleRate, const TBandLevels& levels) {
    TMathErrorWatch watch;
    double spacing = double(sampleRate) / kGridPoints;
    auto fill = [&](auto gainAt) {
        for (int i = 0; i < kGridPoints / 2; ++i) {
            double gain = gainAt(i * spacing);
            curve[i] = gain;
            curve[kGridPoints - 1 - i] = gain;
        }
        return 0.0;
    };
    // The whole curve under one watch: the floating-point flags cost a
    // change of state each, and every run pays for them. Only a curve that
    // raised an error is built again a point at a time, so that each error
    // is told by the call that made it.
    watch.Run([&](auto math) {
        if constexpr (std::is_same_v<decltype(math), TPlainMath>)
            return fill([&](double f) { return GainAt<TPlainMath>(f, levels); });
        else
            return fill([&](double f) { return watch.Run([&](auto m) { return GainAt<decltype(m)>(f, levels); }); });
    });
}
