// The overall gain a run adds in its one pass, as a factor on the taps.
#pragma once

#include <cmath>

// The gains --preamp takes, in dB.
constexpr double kMaxPreampDecibels = 30.0;

// 10^(dB/20); exactly 1 at 0 dB, so that the taps are then used as designed.
inline double PreampFactor(double decibels) { return decibels == 0.0 ? 1.0 : std::pow(10.0, decibels / 20.0); }
