// Frequency-sampling design of the 64-tap linear-phase filter: the cosine
// sum of the curve at times -32..31, rotated so time 0 lands on tap 32, and
// scaled to unit gain at 0 Hz.
#include "FilterDesign.h"
#include "MathHook.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kTapShift = kTapCount / 2;
constexpr double kProgressPerValue = 0.3125;
// The design takes the run's first 20 %, in exact steps.
static_assert(kTapCount * kProgressPerValue == 100 - kDataProgressPercent);

template <typename Math>
double ImpulseValue(const double (&curve)[kGridPoints], int i) {
    double sum = 0.0;
    for (int j = 0; j < kGridPoints; ++j) {
        double x = ((j * kTwoPi) * i) / kGridPoints;
        sum = Math::Cos(x) * curve[j] + sum;
    }
    return sum;
}

double ComputeImpulse(const double (&curve)[kGridPoints], TMathErrorWatch& watch, int i) {
    return watch.Run([&](auto math) { return ImpulseValue<decltype(math)>(curve, i); });
}

}  // namespace

void DesignFilter(const double (&curve)[kGridPoints], double (&impulse)[kGridPoints], double (&taps)[kGridPoints],
                  const TDesignProgress& progress) {
    {
        TMathErrorWatch watch;
        double done = 0.0;
        auto compute = [&](int i) {
            impulse[i] = ComputeImpulse(curve, watch, i);
            done = done + kProgressPerValue;
            if (progress) progress(done);
        };
        for (int i = 0; i < kTapShift; ++i) compute(i);
        for (int i = kGridPoints - kTapShift; i < kGridPoints; ++i) compute(i);
    }

    for (int i = 0; i < kGridPoints; ++i) taps[(i + kTapShift) % kGridPoints] = impulse[i];

    double sum = 0.0;
    for (int k = 0; k < kTapCount; ++k) sum = taps[k] + sum;
    for (int k = 0; k < kTapCount; ++k) taps[k] = taps[k] / sum;
}
