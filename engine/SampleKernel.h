// The block filter for every handled format, in plain portable loops over
// any sample coding and channel count: the formats without a vectorised
// kernel use it. Same contract and arithmetic as TBlockFilter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FilterKernel.h"
#include "SampleCoding.h"

// `channels` interleaved channels, 1 to kMaxChannels.
using TSampleBlockFilter = TFilterCounts (*)(const double* taps, const std::uint8_t* in, std::uint8_t* out,
                                             std::size_t blocks, unsigned channels);

// Null for Unhandled. With TChannelTaps::Own, taps holds 64 for each channel.
TSampleBlockFilter SelectSampleBlockFilter(TSampleCoding coding, TChannelTaps taps = TChannelTaps::Shared);
