// Many inputs equalized into one folder, several runs at a time, each in
// its own job; one progress line for the batch and one result line per file.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Bands.h"
#include "FileReport.h"
#include "ProcessingRun.h"

struct TBatchRequest {
    std::vector<std::string> inputs;
    std::string outputDir;
    TBandLevels levels = kFlatLevels;
    std::map<unsigned, TBandLevels> channelLevels = {};  // channels (from 0) with levels of their own
    unsigned parallelRuns = 1;
    unsigned threads = 1;  // that filter each file: the runs side by side share the cores
    bool showProgress = true;
    bool adviseDesign = true;  // a classic run that misses a band says so, once for each rate
    bool strictReading = true;
    std::string outputType;  // --type: each output's format, else its extension's or its input's
    bool sync = true;  // each output reaches the disk before its result line
    TFilterDesignKind design = TFilterDesignKind::Classic;
    TFilterPhase phase = TFilterPhase::Linear;
    double preampDb = 0.0;  // the overall gain of every file
    bool headroom = false;  // each file lowered on its own just enough that none clips
    TReportFile* report = nullptr;  // --report: each file's result, as it ends
};

// DIR/<the input's file name>.
std::string BatchOutputPath(const std::string& outputDir, const std::string& input);

// For each input, why it must not run ("" when it may): its output would
// land on one of the inputs, or on an earlier input's output.
std::vector<std::string> RefusedBatchOutputs(const std::vector<std::string>& inputs, const std::string& outputDir);

// The run of the batch's input i.
TJobRequest BatchFileRequest(const TBatchRequest& request, std::size_t i);

// The batch's closing line: how many of its files were written.
std::string BatchSummary(std::size_t files, std::size_t failed);

// Returns the exit status: 0 when every file was written, 1 otherwise.
int RunBatch(const TBatchRequest& request, std::FILE* out, std::FILE* err);
