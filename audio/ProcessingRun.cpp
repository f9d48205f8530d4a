// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "EqualizerJob.h"

namespace {

void CloseInput(TEqualizerJob& job) {
    std::fclose(job.inFile);
    job.inFile = nullptr;
}

// Everything between the painter's preparation and its release.
bool RunStages(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    if (request.inputPath == request.outputPath || IsSameFile(request.inputPath, request.outputPath)) {
        view.ShowWarning(kSameFilesWarning);
        return false;
    }
    job.inFile = OpenInputFile(request.inputPath);
    if (!job.inFile) {
        view.ShowWarning(kInputNotOpenedWarning);
        return false;
    }
    bool complete = ReadWaveHeader(job.inFile, job.inHeader);
    if (!complete || !IsValidWaveHeader(job.inHeader)) {
        view.ShowWarning(kInputNotWaveWarning);
        CloseInput(job);
        return false;
    }
    view.ShowDataFormat(DescribeWaveFormat(job.inHeader));
    job.outFile = OpenOutputFile(request.outputPath, job.output);
    if (!job.outFile) {
        view.ShowWarning(kOutputNotOpenedWarning);
        CloseInput(job);
        return false;
    }
    BuildResponseCurve(job, job.inHeader.sampleRate, request.levels);
    DesignFilter(job);
    bool written = ProcessData(job, request.threads);
    CloseInput(job);
    if (written)
        written = FinishOutputFile(job.outFile, job.output);
    else
        DiscardOutputFile(job.outFile, job.output);
    job.outFile = nullptr;
    if (!written) view.ShowWarning(kOutputNotWrittenWarning);
    return written;
}

}  // namespace

bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    job.view = &view;
    view.PreparePainter();
    bool succeeded = RunStages(job, view, request);
    view.ReleasePainter();
    view.CloseView();
    job.view = nullptr;
    return succeeded;
}
