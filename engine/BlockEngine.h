// What every block of the data phase shares: the sample format that picks
// its read, filter and write, and its part of the run's progress.
#pragma once

#include "FilterKernel.h"
#include "WaveHeader.h"

// The formats with a vectorised kernel; Unhandled for every other, whether
// the engine filters it (with the portable kernel of any format) or not.
TSampleFormat FormatOf(const WaveHeader& header);
TSampleFormat FormatOf(TSampleCoding coding, unsigned channels);
// What each block adds to the run's progress: 80 % shared out by full blocks.
double ProgressPerBlock(const WaveHeader& header);
double ProgressPerBlock(const WaveHeader& header, std::uint64_t dataBytes);

// Whether the data phase filters the header's samples: a run refuses any
// other format rather than write an output without them.
bool IsHandledFormat(const WaveHeader& header);
