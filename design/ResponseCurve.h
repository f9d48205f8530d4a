// The equalizer's target response on the 256-point grid.
#pragma once

#include <cstdint>

#include "Bands.h"
#include "EqualizerJob.h"

// Fills job.curve from the band levels for the input's sample rate.
void BuildResponseCurve(TEqualizerJob& job, std::uint32_t sampleRate, const TBandLevels& levels);
