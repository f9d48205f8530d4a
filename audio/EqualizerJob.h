// The state of one equalizer run and the operations on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Bands.h"
#include "EngineSizes.h"
#include "JobView.h"
#include "OutputFile.h"
#include "WaveHeader.h"


struct TEqualizerJob {
    // Open only during a run: the run empties both before it ends.
    TInputFile inFile;
    std::unique_ptr<TOutputFile> outFile;
    WaveHeader inHeader;
    WaveHeader outHeader;
    double curve[kGridPoints] = {};
    double taps[kGridPoints] = {};
    double impulse[kGridPoints] = {};
    // The data phase keeps its block buffers and the 63 frames of history
    // per chunk (DataPipeline.cpp), so that chunks can filter in parallel.
    double progress = 0.0;

    TJobView* view = nullptr;
    bool writeFailed = false;
    // Samples the output held at the edge of the sample range (or NaN).
    std::uint64_t clippedSamples = 0;
};

// Where the run reads and writes and with which band levels; the windowed
// program fills it from its session, the command-line tool from its options.
struct TJobRequest {
    std::string inputPath;
    std::string outputPath;
    TBandLevels levels = kFlatLevels;
    // Threads that filter the data; the output is the same for any count.
    unsigned threads = 1;
};

// The whole run, from the painter's preparation to the view's close. True
// when the output was written completely; every failure has been shown.
bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request);

void BuildResponseCurve(TEqualizerJob& job, std::uint32_t sampleRate, const TBandLevels& levels);
void DesignFilter(TEqualizerJob& job);

// The data phase: output header, then every block. False when a write failed.
bool ProcessData(TEqualizerJob& job, unsigned threads = 1);
