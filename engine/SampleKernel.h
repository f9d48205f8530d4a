// The block filter for every handled format, in plain portable loops over
// any sample coding and channel count: the reference the vector kernels
// are checked against, and what a processor without them runs. Same contract and arithmetic as TBlockFilter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FilterKernel.h"
#include "SampleCoding.h"

// `channels` interleaved channels, 1 to kMaxChannels.
using TSampleBlockFilter = TCodedBlockFilter;

// Null for Unhandled. With TChannelTaps::Own, taps holds 64 for each channel.
TSampleBlockFilter SelectSampleBlockFilter(TSampleCoding coding, TChannelTaps taps = TChannelTaps::Shared);
