// The precise design in either phase: linear (symmetric taps whose delay a
// run takes away) or minimum (the same magnitude, causal, without the
// pre-ringing, a delay of a few samples).
#pragma once

#include <cstdint>
#include <vector>

#include "Bands.h"

enum class TFilterPhase { Linear, Minimum };

// The minimum-phase filter of the magnitude of symmetric taps, as many taps
// long (a filter of that many taps has a minimum-phase twin of the same
// length), the first tap at time 0: by the real cepstrum on a dense grid.
std::vector<double> MinimumPhaseTaps(const std::vector<double>& symmetricTaps);

// The precise design's impulse response from time 0: the symmetric taps
// (their delay is half their length less one half) or the minimum-phase twin.
std::vector<double> PreciseImpulseResponse(const TBandLevels& levels, std::uint32_t sampleRate, TFilterPhase phase);

// The taps a precise run convolves with, the middle one at time 0: the
// symmetric taps, or the causal ones behind as many zeros less one, so that
// the run keeps the minimum-phase filter's own delay.
std::vector<double> PreciseRunTaps(const TBandLevels& levels, std::uint32_t sampleRate, TFilterPhase phase);
