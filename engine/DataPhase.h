// The one data phase of every design, after SoX's effects chain: the
// driver owns the input and the output (reading in order from a stream or
// at their places from a regular file, the thread pool, writing in order,
// the chunks behind the data and the head stated again once the sizes are
// known); a design only filters the chunks it is handed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DataResult.h"
#include "SampleKernel.h"
#include "WaveInput.h"

// Why a chunk's input is not what the file held, and the error number behind it.
struct TReadFault {
    TDataFailure failure = TDataFailure::NoFailure;
    int error = 0;
};

struct TDataChunk {
    // The history before the chunk's first frame, its frames in whole
    // steps, then the lookahead behind them; silence outside the data.
    std::vector<std::uint8_t> in;
    // The filtered frames.
    std::vector<std::uint8_t> out;
    std::uint64_t firstFrame = 0;
    std::uint64_t frames = 0;
    TFilterCounts counts;
    bool finished = false;
    TReadFault fault;
};

// What one filtering thread keeps between its chunks (a transform's workspace).
struct TFlowSpace {
    virtual ~TFlowSpace() = default;
};

// A design's filter: chunk.frames outputs from chunk.in into chunk.out,
// with what it had to hold counted in chunk.counts. Called on any thread,
// with that thread's space.
class TChunkFlow {
public:
    virtual ~TChunkFlow() = default;
    virtual std::unique_ptr<TFlowSpace> NewSpace() const { return nullptr; }
    virtual void Flow(TFlowSpace* space, TDataChunk& chunk) const = 0;
};

// How a design's output follows from its input.
enum class TOutputLength {
    // The classic design: the data in whole blocks, the last one filled
    // with silence, and the silence up to the stated size filtered too.
    WholeSteps,
    // The precise design: exactly the data's whole frames.
    WholeFrames,
};

// How the progress rises from 20 % to 100 % over the data.
enum class TDataProgress {
    // An equal share for each block of the stated size, added block by block.
    PerStep,
    // The share of the stated bytes written so far, after each chunk.
    ShareOfBytes,
};

struct TDataPlan {
    // Filters the chunks; none for a coding the design does not filter:
    // then the head alone is written and the stated steps still counted.
    const TChunkFlow* flow = nullptr;
    // Input frames an output frame reaches before it and behind it.
    std::size_t historyFrames = 0;
    std::size_t lookaheadFrames = 0;
    // Output frames come in steps (a block, a hop), chunkSteps to a chunk.
    std::size_t stepFrames = 1;
    std::size_t chunkSteps = 1;
    TOutputLength length = TOutputLength::WholeSteps;
    // The output frames the input's stated size gives; none for a stream
    // that did not say, which runs to its end.
    std::optional<std::uint64_t> statedFrames;
    TDataProgress progress = TDataProgress::PerStep;
    // What each step adds to the progress, for PerStep.
    double stepShare = 0.0;
    // No byte past the data's stated size is read; the classic design reads
    // the canonical input's last block whole, past the size.
    bool stopsAtDataEnd = false;
    // The run ends where the input's data ends, even before its stated size.
    bool endsWithInput = false;
    // Threads that filter (1: the caller's own), and chunks in flight for each.
    unsigned threads = 1;
    unsigned chunksPerThread = 1;
    // Channels whose silence through the filter comes out clipped in every
    // frame (their taps not finite: NaN written as 0).
    unsigned silenceClippedChannels = 0;
    // The canonical output header for this much data (none: not known yet).
    WaveHeader (*canonicalHead)(const WaveHeader& input, std::optional<std::uint64_t> dataBytes) = nullptr;
};

TDataResult RunDataPhase(const TWaveInput& input, const TDataStreams& streams, const TDataPlan& plan,
                         const TProgressDraw& draw);
