// What the data phase reads and writes, and what it hands back: the run's
// facts that only the data phase knows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

// The run's progress in percent, told as it rises.
using TProgressDraw = std::function<void(double progress)>;

struct TDataStreams {
    // At the input's first data byte.
    std::FILE* in = nullptr;
    // Empty: the data phase writes the head first.
    std::FILE* out = nullptr;
    // The output will be flushed to the disk at the end.
    bool syncs = false;
};

// Why the data phase stopped before its end: the input could not be read,
// the input no longer held what it held when the run began, or the output
// could not be written.
enum class TDataFailure { NoFailure, ReadFailed, InputChanged, WriteFailed };

struct TDataResult {
    // Frames of filtered data the output holds, and their bytes.
    std::uint64_t framesWritten = 0;
    std::uint64_t dataBytesWritten = 0;
    // Samples held at the edge of the sample range, or not finite and written as 0.
    std::uint64_t clipped = 0;
    // Float samples written beyond -1..1: kept as they are, but worth a word.
    std::uint64_t aboveFullScale = 0;
    // The largest of the values held or above full scale, as a share of
    // full scale (TFilterCounts::peakOver); 0 when none was. The classic
    // design's vectorised kernels leave it 0 (TEngineOptions::measuresPeak).
    double peakOver = 0.0;
    // Data bytes the input announced but did not hold, those found missing
    // at its start included.
    std::uint64_t missingBytes = 0;
    TDataFailure failure = TDataFailure::NoFailure;
    // The error number of the failed read or write; 0 when none was given.
    int error = 0;

    bool Written() const { return failure == TDataFailure::NoFailure; }
};
