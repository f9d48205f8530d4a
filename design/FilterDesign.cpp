// Frequency-sampling design of the 64-tap linear-phase filter: the cosine
// sum of the curve at times -32..31, rotated so time 0 lands on tap 32, and
// scaled to unit gain at 0 Hz.
#include "FilterDesign.h"

namespace {

constexpr int kTapShift = kTapCount / 2;
constexpr double kProgressPerValue = 0.3125;
// The design takes the run's first 20 %, in exact steps.
static_assert(kTapCount * kProgressPerValue == 100 - kDataProgressPercent);

// cos(((j * 2 pi) * i) / 256) for the times i = 0..31 and 224..255, a row
// each, as std::cos gives them: the same for every setting, so written once
// when the program is built instead of 16 384 calls a run.
constexpr double kCosines[kTapCount][kGridPoints] = {
#include "ClassicCosines.inc"
};

double ImpulseValue(const double (&curve)[kGridPoints], const double (&cosines)[kGridPoints]) {
    double sum = 0.0;
    for (int j = 0; j < kGridPoints; ++j) sum = cosines[j] * curve[j] + sum;
    return sum;
}

int TimeOfRow(int row) { return row < kTapShift ? row : kGridPoints - kTapCount + row; }

}  // namespace

void DesignFilter(const double (&curve)[kGridPoints], double (&impulse)[kGridPoints], double (&taps)[kGridPoints],
                  const TDesignProgress& progress) {
    double done = 0.0;
    for (int row = 0; row < kTapCount; ++row) {
        impulse[TimeOfRow(row)] = ImpulseValue(curve, kCosines[row]);
        done = done + kProgressPerValue;
        if (progress) progress(done);
    }

    for (int i = 0; i < kGridPoints; ++i) taps[(i + kTapShift) % kGridPoints] = impulse[i];

    double sum = 0.0;
    for (int k = 0; k < kTapCount; ++k) sum = taps[k] + sum;
    for (int k = 0; k < kTapCount; ++k) taps[k] = taps[k] / sum;
}
