// Many inputs equalized into one folder, several runs at a time, each in
// its own job; one progress line for the batch and one result line per file.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "FileReport.h"
#include "ProcessingRun.h"

struct TBatchRequest {
    std::vector<std::string> inputs;
    std::string outputDir;
    // Each input's output below outputDir ("a/01.wav", BatchInputs.h);
    // empty: each input's file name.
    std::vector<std::string> outputNames = {};
    bool skipExisting = false;  // an output already there is left, and the file skipped
    // Every file's run but its names: the settings, the reading, the design,
    // the threads that filter each file (the runs side by side share the
    // cores) and the flush before its result line.
    TJobRequest each = {};
    unsigned parallelRuns = 1;
    bool showProgress = true;
    bool adviseDesign = true;  // a classic run that misses a band says so, once for each rate
    std::string outputType;  // --type: each output's format, else its extension's or its input's
    TReportFile* report = nullptr;  // --report: each file's result, as it ends
};

// DIR/<the input's file name>.
std::string BatchOutputPath(const std::string& outputDir, const std::string& input);
// The output of the batch's input i: DIR/<its output name>.
std::string BatchOutputPath(const TBatchRequest& request, std::size_t i);

// For each input, why it must not run ("" when it may): its output would
// land on one of the inputs, or on an earlier input's output.
std::vector<std::string> RefusedBatchOutputs(const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& outputs);
// The same, each output DIR/<its input's file name>.
std::vector<std::string> RefusedBatchOutputs(const std::vector<std::string>& inputs, const std::string& outputDir);

// The run of the batch's input i.
TJobRequest BatchFileRequest(const TBatchRequest& request, std::size_t i);

// The batch's closing line: how many of its files were written, skipped
// (their outputs there) and ended with a warning.
std::string BatchSummary(std::size_t files, std::size_t failed, std::size_t skipped = 0);

// Returns the exit status (ExitStatus.h): 0 when every file was written or
// skipped; else 3 when a file could not be read or written, 1 when files
// were only refused.
int RunBatch(const TBatchRequest& request, std::FILE* out, std::FILE* err);
