// The data phase of the precise design: the filter's delay removed, the
// output exactly the input's whole frames, by FFT convolution.
#pragma once

#include <cstddef>
#include <vector>

#include "DataResult.h"
#include "FilterKernel.h"
#include "WaveInput.h"

struct TPreciseOptions {
    // Threads that filter; the bytes are the same for any count. Fewer run
    // when their workspaces would not fit the run's memory budget.
    unsigned threads = 1;
    // Hops of the convolution per chunk; 0 chooses about 256 KiB of input.
    std::size_t chunkHops = 0;
    // The per-sample loops and the spectrum product run in AVX2 where it is
    // asked for and available; every set gives the same bytes.
    TKernelIsa isa = BestKernelIsa();
    // An overall gain: every tap times it, 1 uses the taps as they are (a
    // flat setting's single tap then gives the input's samples back).
    double gain = 1.0;
};

// Writes the output head, filters the input through the odd-length
// symmetric taps and writes the chunks behind the data; the progress rises
// from 20 % with the share of the data written.
TDataResult ProcessPrecise(const TWaveInput& input, const TDataStreams& streams, const std::vector<double>& taps,
                           const TPreciseOptions& options, const TProgressDraw& draw = nullptr);
// The same with each channel through taps of its own (channelTaps[c] for
// channel c, one vector for each of the input's channels): each channel's
// output is the one the input gives with its taps for every channel.
TDataResult ProcessPreciseChannels(const TWaveInput& input, const TDataStreams& streams,
                                   const std::vector<std::vector<double>>& channelTaps, const TPreciseOptions& options,
                                   const TProgressDraw& draw = nullptr);
