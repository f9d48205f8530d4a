// The classic design's data phase: every 256-frame block through the 64
// taps, run by the one data phase (DataPhase.h). How it runs is for the
// tools, tests and benchmarks to choose; the bytes written and the progress
// values are the same in every case.
#pragma once

#include <cstdint>

#include "DataResult.h"
#include "FilterKernel.h"
#include "WaveInput.h"

struct TEngineOptions {
    // Threads that filter; 1 filters on the caller's thread, in between its
    // reads and writes.
    unsigned threads = 1;
    // Blocks per read and write; 0 chooses about 128 KiB of input.
    std::uint64_t chunkBlocks = 0;
    TKernelIsa isa = BestBlockFilterIsa();
    // An overall gain: every tap times it, 1 uses the taps as they are.
    double gain = 1.0;
    // Every format through the kernel of any coding, which measures the
    // peak of what it holds (TDataResult::peakOver): the same bytes.
    bool measuresPeak = false;
};

constexpr unsigned kMaxEngineThreads = 64;

// The classic design's data phase through taps[0..63]: the progress rises
// from 20 % by an equal share for each block.
TDataResult ProcessData(const TWaveInput& input, const TDataStreams& streams, const double* taps,
                        const TEngineOptions& options, const TProgressDraw& draw = nullptr);
// The same with each channel through its own 64 taps: channel c's from
// channelTaps + c * 64, for every channel of the input. Each channel's
// output is the one a file of that channel alone gives through its taps.
TDataResult ProcessChannelData(const TWaveInput& input, const TDataStreams& streams, const double* channelTaps,
                               const TEngineOptions& options, const TProgressDraw& draw = nullptr);
