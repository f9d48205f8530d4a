// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "ProcessingRun.h"

#include "BlockEngine.h"
#include "DataPipeline.h"
#include "FilterDesign.h"
#include "ResponseCurve.h"

namespace {

// Everything between the painter's preparation and its release; the
// warning that ended the run, or null when the output is in place.
const char* RunStages(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    if (request.inputPath == request.outputPath || IsSameFile(request.inputPath, request.outputPath))
        return kSameFilesWarning;
    job.inFile = OpenInputFile(request.inputPath);
    if (!job.inFile) return kInputNotOpenedWarning;
    bool complete = ReadWaveHeader(job.inFile.stream(), job.inHeader);
    if (!complete || !IsValidWaveHeader(job.inHeader)) return kInputNotWaveWarning;
    view.ShowDataFormat(DescribeWaveFormat(job.inHeader));
    if (!IsHandledFormat(job.inHeader)) return kUnhandledFormatWarning;
    job.outFile = TOutputFile::Open(request.outputPath);
    if (!job.outFile) return kOutputNotOpenedWarning;
    BuildResponseCurve(job, job.inHeader.sampleRate, request.levels);
    DesignFilter(job);
    if (!ProcessData(job, request.threads) || !job.outFile->Commit()) return kOutputNotWrittenWarning;
    return nullptr;
}

}  // namespace

bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    job.view = &view;
    view.PreparePainter();
    const char* warning = RunStages(job, view, request);
    // An output not committed is gone before the warning tells of it; the
    // input is closed once the warning has been seen.
    job.outFile = nullptr;
    if (warning) view.ShowWarning(warning);
    job.inFile = {};
    bool succeeded = !warning;
    view.ReleasePainter();
    view.CloseView();
    job.view = nullptr;
    return succeeded;
}
