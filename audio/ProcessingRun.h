// One run from the chosen names to the closed view.
#pragma once

#include <string>

#include "Bands.h"
#include "EqualizerJob.h"
#include "JobView.h"

// Where the run reads and writes and with which band levels; the windowed
// program fills it from its session, the command-line tool from its options.
struct TJobRequest {
    std::string inputPath;
    std::string outputPath;
    // Descriptors already open to use instead of the names (-1: open the
    // name); the names then only label them.
    int inputDescriptor = -1;
    int outputDescriptor = -1;
    TBandLevels levels = kFlatLevels;
    // Threads that filter the data; the output is the same for any count.
    unsigned threads = 1;
};

// The whole run, from the painter's preparation to the view's close. True
// when the output was written completely; every failure has been shown.
bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request);
