// The block filter for every handled format, in plain portable loops over
// any sample coding and channel count: the formats without a vectorised
// kernel use it. Same contract and arithmetic as TBlockFilter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SampleCoding.h"

struct TFilterCounts {
    // Held at the edge of an integer range, or not finite and written as 0.
    std::uint64_t clipped = 0;
    // Float samples beyond -1..1, written as they are.
    std::uint64_t aboveFullScale = 0;
};

// `channels` interleaved channels, 1 to kMaxChannels.
using TSampleBlockFilter = TFilterCounts (*)(const double* taps, const std::uint8_t* in, std::uint8_t* out,
                                             std::size_t blocks, unsigned channels);

// Null for Unhandled.
TSampleBlockFilter SelectSampleBlockFilter(TSampleCoding coding);
