// The nine-band curve in dB that both designs follow: each band's gain
// weighted by the frequency's distance from its centre in decades, the
// bands around the frequency added.
#pragma once

#include <cmath>

#include "Bands.h"

// A band's weight falls to 0 at kCurveWeightWidth decades from its centre;
// nothing is added at or below kCurveLowerLimit nor at or above
// kCurveUpperLimit Hz.
constexpr double kCurveWeightWidth = 0.301;
constexpr double kCurveLowerLimit = 15.0;
constexpr double kCurveUpperLimit = 16000.0;

// Which intervals between neighbouring centres take a frequency that lies
// exactly on a centre. The designs differ here only, and it shows at rates
// whose grid falls on a centre (8, 16 and 32 kHz do).
enum class TCentreOwnership {
    // Every interval that the centre ends, as the classic curve has it: an
    // inner centre's band counts twice and each neighbour once, and 8000 Hz
    // takes both bands of 4000..8000.
    BothIntervals,
    // Only the interval that starts there, as the precise target has it: a
    // centre's band counts once, with the next band; 8000 Hz takes its band alone.
    IntervalItStarts,
};

template <typename Math>
double BandContribution(int band, double frequency, const TBandLevels& levels) {
    double gain = LevelToGain(levels[band]);
    double ratio = frequency / kBandCentres[band];
    double weight = kCurveWeightWidth - std::fabs(Math::Log10(ratio));
    return (gain * weight) / kCurveWeightWidth;
}

// The curve at f in dB, with Math's Log10. Each interval adds its lower
// band, then its upper one, to the sum: the classic design's order.
template <typename Math>
double BandCurveDecibels(double f, const TBandLevels& levels, TCentreOwnership centres) {
    constexpr int last = kBandCount - 1;
    if (f <= kCurveLowerLimit || f >= kCurveUpperLimit) return 0.0;
    bool upperEndCounts = centres == TCentreOwnership::BothIntervals;
    // The sum's identity: a band that is added alone comes back unchanged,
    // the sign of a zero included.
    double decibels = -0.0;
    if (f < kBandCentres[0]) decibels = BandContribution<Math>(0, f, levels) + decibels;
    for (int band = 0; band < last; ++band) {
        double upper = kBandCentres[band + 1];
        if (kBandCentres[band] <= f && (f < upper || (upperEndCounts && f == upper))) {
            decibels = BandContribution<Math>(band, f, levels) + decibels;
            decibels = BandContribution<Math>(band + 1, f, levels) + decibels;
        }
    }
    if (kBandCentres[last] < f || (!upperEndCounts && f == kBandCentres[last]))
        decibels = BandContribution<Math>(last, f, levels) + decibels;
    return decibels;
}
