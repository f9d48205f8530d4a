// The state of one equalizer run and the operations on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "JobView.h"
#include "OutputFile.h"
#include "ProgramState.h"
#include "WaveHeader.h"

constexpr int kGridPoints = 256;
constexpr int kTapCount = 64;
constexpr int kBlockFrames = 256;
// Frames of input that a block's first output still needs from before it.
constexpr int kHistoryFrames = kTapCount - 1;

struct TEqualizerJob {
    std::FILE* inFile = nullptr;
    std::FILE* outFile = nullptr;
    WaveHeader inHeader;
    WaveHeader outHeader;
    double curve[kGridPoints] = {};
    double taps[kGridPoints] = {};
    double impulse[kGridPoints] = {};
    // The data phase keeps its block buffers and the 63 frames of history
    // per chunk (DataPipeline.cpp), so that chunks can filter in parallel.
    double progress = 0.0;

    TJobView* view = nullptr;
    TOutputFile output;
    bool writeFailed = false;
    // Samples the output held at the edge of the sample range (or NaN).
    std::uint64_t clippedSamples = 0;
};

// Where the run reads and writes and with which band levels; the windowed
// program and the command-line tool fill it from the program state.
struct TJobRequest {
    std::string inputPath;
    std::string outputPath;
    std::int16_t levels[kBandCount] = {kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel,
                                       kFlatLevel, kFlatLevel, kFlatLevel, kFlatLevel};
    // Threads that filter the data; the output is the same for any count.
    unsigned threads = 1;
};

TJobRequest RequestFromProgramState();

// The whole run, from the painter's preparation to the view's close. True
// when the output was written completely; every failure has been shown.
bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request);
bool RunJob(TEqualizerJob& job, TJobView& view);

void BuildResponseCurve(TEqualizerJob& job, std::uint32_t sampleRate,
                        const std::int16_t (&levels)[kBandCount] = BandLevels);
void DesignFilter(TEqualizerJob& job);

// The data phase: output header, then every block. False when a write failed.
bool ProcessData(TEqualizerJob& job, unsigned threads = 1);
