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

void ComputeImpulse(TEqualizerJob& job, TMathErrorWatch& watch, int i) {
    job.impulse[i] = watch.Run([&](auto math) { return ImpulseValue<decltype(math)>(job.curve, i); });
    job.progress = job.progress + kProgressPerValue;
    if (job.view) job.view->DrawProgress(job.progress);
}

}  // namespace

void DesignFilter(TEqualizerJob& job) {
    {
        TMathErrorWatch watch;
        for (int i = 0; i < kTapShift; ++i) ComputeImpulse(job, watch, i);
        for (int i = kGridPoints - kTapShift; i < kGridPoints; ++i) ComputeImpulse(job, watch, i);
    }

    for (int i = 0; i < kGridPoints; ++i) job.taps[(i + kTapShift) % kGridPoints] = job.impulse[i];

    double sum = 0.0;
    for (int k = 0; k < kTapCount; ++k) sum = job.taps[k] + sum;
    for (int k = 0; k < kTapCount; ++k) job.taps[k] = job.taps[k] / sum;
}
