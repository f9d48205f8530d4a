// How the data phase runs, for the tools, tests and benchmarks that choose
// it; the bytes written and the progress values are the same in every case.
#pragma once

#include <cstdint>

#include "EqualizerJob.h"
#include "FilterKernel.h"

struct TEngineOptions {
    // Threads that filter; 1 filters on the caller's thread, in between its
    // reads and writes.
    unsigned threads = 1;
    // Blocks per read and write; 0 chooses about 128 KiB of input.
    std::uint64_t chunkBlocks = 0;
    TKernelIsa isa = BestKernelIsa();
};

constexpr unsigned kMaxEngineThreads = 64;

TSampleFormat FormatOf(const WaveHeader& header);
// What each block adds to the run's progress: 80 % shared out by full blocks.
double ProgressPerBlock(const WaveHeader& header);

bool ProcessData(TEqualizerJob& job, const TEngineOptions& options);
