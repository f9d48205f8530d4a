// The equalizer's target response on the 256-point grid.
#pragma once

#include <cstdint>

#include "Bands.h"
#include "EngineSizes.h"

// The curve's shape, for every design: a band's weight falls to 0 at
// kCurveWeightWidth decades from its centre; nothing is added at or below
// kCurveLowerLimit nor at or above kCurveUpperLimit Hz.
constexpr double kCurveWeightWidth = 0.301;
constexpr double kCurveLowerLimit = 15.0;
constexpr double kCurveUpperLimit = 16000.0;

// Fills the curve from the band levels for the input's sample rate.
void BuildResponseCurve(double (&curve)[kGridPoints], std::uint32_t sampleRate, const TBandLevels& levels);
