// The state of one equalizer run: its files, headers, curve and taps, and
// how far it has come.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "EngineSizes.h"
#include "JobView.h"
#include "OutputFile.h"
#include "RiffWave.h"
#include "WaveHeader.h"

struct TEqualizerJob {
    // Open only during a run: the run empties both before it ends.
    TInputFile inFile;
    std::unique_ptr<TOutputFile> outFile;
    WaveHeader inHeader;
    WaveHeader outHeader;
    // The input's bytes that are sample data, from the first data byte;
    // whatever lies beyond is read as silence.
    std::uint64_t inputDataBytes = UINT64_MAX;
    // The data the run covers, from which its blocks are counted, when the
    // header's 32-bit size does not say it: the default reading's size.
    std::optional<std::uint64_t> runDataBytes;
    std::uint64_t RunDataBytes() const { return runDataBytes.value_or(inHeader.dataSize); }
    // The run ends where the input's data ends, even before runDataBytes;
    // otherwise what the input lacks is silence up to it.
    bool endsWithInput = false;
    // A stream that did not say how long it is: the run goes to its end.
    bool sizeUnstated = false;
    // The chunks behind the data are read from the stream once the data is in.
    bool tailInStream = false;
    // Data bytes the input announced but did not hold.
    std::uint64_t missingDataBytes = 0;
    // Bytes of filtered data the output holds once the run is over.
    std::uint64_t outputDataBytes = 0;
    // The other chunks of a file read as other programs write it, kept in
    // the output; empty for the canonical reading.
    TRiffChunks chunks;
    // The input's format line was made: its header was read as a WAVE file.
    bool formatKnown = false;
    double curve[kGridPoints] = {};
    double taps[kGridPoints] = {};
    double impulse[kGridPoints] = {};
    // The data phase keeps its block buffers and the 63 frames of history
    // per chunk (DataPipeline.cpp), so that chunks can filter in parallel.
    double progress = 0.0;

    TJobView* view = nullptr;
    bool writeFailed = false;
    // The input's data could not be read as it stood when the run began:
    // the warning that says so (a read error, a file that became shorter).
    const char* readFailure = nullptr;
    // The error number of the failed read or write; 0 when none was given.
    int failureErrno = 0;
    // Samples the output held at the edge of the sample range (or NaN).
    std::uint64_t clippedSamples = 0;
    // Float samples written beyond -1..1: kept as they are, but worth a word.
    std::uint64_t aboveFullScale = 0;
};
