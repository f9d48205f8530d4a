// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "ProcessingRun.h"

#include "BlockEngine.h"
#include "DataPipeline.h"
#include "FilterDesign.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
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
    return request.outputDescriptor >= 0 ? TOutputFile::OnDescriptor(request.outputDescriptor)
                                         : TOutputFile::Open(request.outputPath);
}

const char* ReadStrictHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine) {
    bool complete = ReadWaveHeader(in, wave.header);
    if (!complete || !IsValidWaveHeader(wave.header)) return kInputNotWaveWarning;
    wave.dataBytes = wave.header.dataSize;
    formatLine = DescribeWaveFormat(wave.header);
    return nullptr;
}

const char* ReadRiffHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine) {
    TRiffVerdict verdict = ReadRiffWave(in, wave);
    if (verdict == TRiffVerdict::NotWave) return kInputNotWaveWarning;
    formatLine = DescribeRiffFormat(wave);
    return nullptr;
}

const char* ReadJobHeader(TEqualizerJob& job, TJobView& view, bool strictReading) {
    TRiffWave wave;
    std::string formatLine;
    const char* refusal = ReadInputHeader(job.inFile.stream(), strictReading, wave, formatLine);
    job.inHeader = wave.header;
    job.inputDataBytes = strictReading || wave.sizeUnstated ? UINT64_MAX : wave.dataBytes;
    job.runDataBytes = strictReading ? std::nullopt : std::optional<std::uint64_t>(wave.dataBytes);
    job.endsWithInput = !strictReading;
    job.sizeUnstated = wave.sizeUnstated;
    job.tailInStream = wave.tailInStream;
    job.missingDataBytes = wave.missingBytes;
    job.outputDataBytes = 0;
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
    job.outFile = OpenOutput(request);
    if (!job.outFile) return kOutputNotOpenedWarning;
    BuildResponseCurve(job, job.inHeader.sampleRate, request.levels);
    DesignFilter(job);
    bool written = request.design == TFilterDesignKind::Precise
                       ? ProcessPrecise(job, DesignPreciseTaps(request.levels, job.inHeader.sampleRate), {request.threads})
                       : ProcessData(job, request.threads);
    if (!written || !job.outFile->Commit()) return kOutputNotWrittenWarning;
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
