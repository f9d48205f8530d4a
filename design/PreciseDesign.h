// The precise design: a linear-phase filter, as long as the setting needs,
// that follows the nine band levels at every band centre, for any common
// sample rate.
#pragma once

#include <cstdint>
#include <vector>

#include "Bands.h"

// The nine-band target in dB: straight lines over log10 f between the band
// centres, the classic curve's contributions, nothing at or below 15 Hz or
// at or above 16 kHz, and each centre counted once.
double PreciseTargetDecibels(double frequency, const TBandLevels& levels);

// Taps on each side of the centre tap at a rate: 0.35 s halved this many
// times (up to five), rounded up.
std::size_t PreciseHalfLength(std::uint32_t sampleRate, int halvings = 0);

// 2 * PreciseHalfLength + 1 symmetric taps, of the shortest half-length
// that follows the setting, the centre at the middle; a flat setting designs the unit
// impulse {1.0}.
std::vector<double> DesignPreciseTaps(const TBandLevels& levels, std::uint32_t sampleRate);

// Whether symmetric taps come within 0.35 dB of the target at every band
// centre and log-midpoint between centres below 0.45 x the rate, each as
// SymmetricTapsDecibels measures it: the design's test of a length.
bool FollowsPreciseTarget(const std::vector<double>& taps, const TBandLevels& levels, std::uint32_t sampleRate);

// Magnitude in dB of symmetric taps (centre in the middle) at a frequency.
double SymmetricTapsDecibels(const std::vector<double>& taps, double frequency, std::uint32_t sampleRate);
