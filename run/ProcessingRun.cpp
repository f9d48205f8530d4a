// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "ProcessingRun.h"

#include <cerrno>
#include <cstring>

#include "BlockEngine.h"
#include "DataPipeline.h"
#include "FilterDesign.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
#include "ResponseCurve.h"

namespace {

// The warning that ended a run, and why.
struct TStageFailure {
    const char* warning = nullptr;
    std::string reason = {};
};

TStageFailure Failure(const char* warning, int error, const std::string& name) {
    return {warning, FailureReason(error, name)};
}

// strerror_r comes in two kinds: the GNU one returns the text, the POSIX
// one fills the buffer.
[[maybe_unused]] const char* TextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* TextOf(int, const char* buffer) { return buffer; }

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
    wave.dataBytes = wave.header.dataSize;
    formatLine = DescribeWaveFormat(wave.header);
    return nullptr;
}

const char* ReadRiffHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine) {
    TRiffVerdict verdict = ReadRiffWave(in, wave);
    if (verdict == TRiffVerdict::NotWave) return kInputNotWaveWarning;
    if (verdict == TRiffVerdict::Unreadable) return kInputNotReadWarning;
    formatLine = DescribeRiffFormat(wave);
    return nullptr;
}

TStageFailure ReadJobHeader(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    TRiffWave wave;
    std::string formatLine;
    const char* refusal = ReadInputHeader(job.inFile.stream(), request.strictReading, wave, formatLine);
    int error = errno;
    // A header that could not be read says nothing of the file.
    if (std::ferror(job.inFile.stream()) || refusal == kInputNotReadWarning)
        return Failure(kInputNotReadWarning, error, request.inputPath);
    job.inHeader = wave.header;
    bool strict = request.strictReading;
    job.inputDataBytes = strict || wave.sizeUnstated ? UINT64_MAX : wave.dataBytes;
    job.runDataBytes = strict ? std::nullopt : std::optional<std::uint64_t>(wave.dataBytes);
    job.endsWithInput = !strict;
    job.sizeUnstated = wave.sizeUnstated;
    job.tailInStream = wave.tailInStream;
    job.missingDataBytes = wave.missingBytes;
    job.outputDataBytes = 0;
    job.formatKnown = !formatLine.empty();
    job.chunks = std::move(wave.chunks);
    if (!formatLine.empty()) view.ShowDataFormat(formatLine);
    return {refusal};
}

// Everything between the painter's preparation and its release; the
// warning that ended the run, none when the output is in place. Each
// error number is read right after the call that failed.
TStageFailure RunStages(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    if (WritesOverInput(request)) return {kSameFilesWarning};
    errno = 0;
    job.inFile = OpenInput(request);
    if (!job.inFile) return Failure(kInputNotOpenedWarning, errno, request.inputPath);
    if (TStageFailure refusal = ReadJobHeader(job, view, request); refusal.warning) return refusal;
    errno = 0;
    job.outFile = OpenOutput(request);
    if (!job.outFile) return Failure(kOutputNotOpenedWarning, errno, request.outputPath);
    BuildResponseCurve(job.curve, job.inHeader.sampleRate, request.levels);
    DesignFilter(job.curve, job.impulse, job.taps, [&](double progress) {
        job.progress = progress;
        view.DrawProgress(progress);
    });
    bool written = request.design == TFilterDesignKind::Precise
                       ? ProcessPrecise(job, DesignPreciseTaps(request.levels, job.inHeader.sampleRate), {request.threads})
                       : ProcessData(job, request.threads);
    if (!written)
        return job.readFailure ? Failure(job.readFailure, job.failureErrno, request.inputPath)
                               : Failure(kOutputNotWrittenWarning, job.failureErrno, request.outputPath);
    errno = 0;
    if (!job.outFile->Commit()) return Failure(kOutputNotWrittenWarning, errno, request.outputPath);
    return {};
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

std::string ErrorText(int error) {
    char buffer[256] = "";
    return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

std::string FailureReason(int error, const std::string& name) {
    std::string reason = error ? ErrorText(error) : "";
    if (!name.empty()) reason += (reason.empty() ? "" : ": ") + name;
    return reason;
}

bool RunJob(TEqualizerJob& job, TJobView& view, const TJobRequest& request) {
    job.view = &view;
    view.PreparePainter();
    TStageFailure failure = RunStages(job, view, request);
    // An output not committed is gone before the warning tells of it; the
    // input is closed once the warning has been seen.
    job.outFile = nullptr;
    if (failure.warning) view.ShowWarningWithReason(failure.warning, failure.reason);
    job.inFile = {};
    bool succeeded = !failure.warning;
    view.ReleasePainter();
    view.CloseView();
    job.view = nullptr;
    return succeeded;
}
