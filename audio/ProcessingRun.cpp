// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "ProcessingRun.h"

#include "BlockEngine.h"
#include "DataPipeline.h"
#include "FilterDesign.h"
#include "ResponseCurve.h"

namespace {

bool WritesOverInput(const TJobRequest& request) {
    int in = request.inputDescriptor, out = request.outputDescriptor;
    if (in >= 0 && out >= 0) return IsSameRegularFile(in, out);
    if (in >= 0) return IsSameRegularFile(in, request.outputPath);
    if (out >= 0) return IsSameRegularFile(out, request.inputPath);
    return request.inputPath == request.outputPath || IsSameFile(request.inputPath, request.outputPath);
}

TInputFile OpenInput(const TJobRequest& request) {
    return request.inputDescriptor >= 0 ? ReadDescriptor(request.inputDescriptor) : OpenInputFile(request.inputPath);
}

std::unique_ptr<TOutputFile> OpenOutput(const TJobRequest& request) {
    return request.outputDescriptor >= 0 ? TOutputFile::OnDescriptor(request.outputDescriptor, request.sync)
                                         : TOutputFile::Open(request.outputPath, request.sync);
}

const char* ReadStrictHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine) {
    bool complete = ReadWaveHeader(in, wave.header);
    if (!complete || !IsValidWaveHeader(wave.header)) return kInputNotWaveWarning;
    wave.dataBytes = UINT64_MAX;
    formatLine = DescribeWaveFormat(wave.header);
    return nullptr;
}

const char* ReadRiffHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine) {
    TRiffVerdict verdict = ReadRiffWave(in, wave);
    if (verdict == TRiffVerdict::NotWave) return kInputNotWaveWarning;
    if (verdict == TRiffVerdict::UnsizedStream) return kUnsizedStreamWarning;
    formatLine = DescribeRiffFormat(wave.header);
    return nullptr;
}

const char* ReadJobHeader(TEqualizerJob& job, TJobView& view, bool strictReading) {
    TRiffWave wave;
    std::string formatLine;
    const char* refusal = ReadInputHeader(job.inFile.stream(), strictReading, wave, formatLine);
    job.inHeader = wave.header;
    job.inputDataBytes = wave.dataBytes;
    job.missingDataBytes = wave.missingBytes;
    job.formatKnown = !formatLine.empty();
    job.chunks = std::move(wave.chunks);
    if (!formatLine.empty()) view.ShowDataFormat(formatLine);
    return refusal;
}

// Everything between the painter's preparation and its release; the
// warning that ended the run, or null when the output is in place.
const char* RunStages(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    if (WritesOverInput(request)) return kSameFilesWarning;
    job.inFile = OpenInput(request);
    if (!job.inFile) return kInputNotOpenedWarning;
    if (const char* refusal = ReadJobHeader(job, view, request.strictReading)) return refusal;
    if (job.chunks.Kept() && RiffOutputBytes(job.chunks, OutputDataBytes(job.inHeader)) > 0xFFFFFFFFu)
        return kOutputTooLargeWarning;
    job.outFile = OpenOutput(request);
    if (!job.outFile) return kOutputNotOpenedWarning;
    BuildResponseCurve(job, job.inHeader.sampleRate, request.levels);
    DesignFilter(job);
    if (!ProcessData(job, request.threads) || !job.outFile->Commit()) return kOutputNotWrittenWarning;
    return nullptr;
}

}  // namespace

const char* ReadInputHeader(std::FILE* in, bool strictReading, TRiffWave& wave, std::string& formatLine) {
    wave = {};
    formatLine.clear();
    const char* refusal =
        strictReading ? ReadStrictHeader(in, wave, formatLine) : ReadRiffHeader(in, wave, formatLine);
    if (refusal) return refusal;
    return IsHandledFormat(wave.header) ? nullptr : kUnhandledFormatWarning;
}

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
