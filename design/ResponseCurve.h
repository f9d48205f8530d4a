// The equalizer's target response on the 256-point grid.
#pragma once

#include <cstdint>

#include "Bands.h"
#include "EngineSizes.h"

// Each point is the band curve (BandCurve.h) as a linear gain, a centre
// counted in both intervals that it ends.

// Fills the curve from the band levels for the input's sample rate.
void BuildResponseCurve(double (&curve)[kGridPoints], std::uint32_t sampleRate, const TBandLevels& levels);
