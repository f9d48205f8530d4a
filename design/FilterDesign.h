// The 64-tap filter designed from the response curve.
#pragma once

#include <functional>

#include "EngineSizes.h"

// Told the run's progress after each of the design's 64 values: 0.3125 %
// more each time, 20 % at the end.
using TDesignProgress = std::function<void(double progress)>;

// The classic design's arrays, for whoever keeps them together.
struct TClassicDesign {
    double curve[kGridPoints] = {};
    double impulse[kGridPoints] = {};
    double taps[kGridPoints] = {};
};

// Fills impulse (its 64 values around time 0) from the curve, then
// taps[0..63] from the impulse.
void DesignFilter(const double (&curve)[kGridPoints], double (&impulse)[kGridPoints], double (&taps)[kGridPoints],
                  const TDesignProgress& progress = nullptr);
