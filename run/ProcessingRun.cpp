// One run from the chosen names to the closed view. Every failure is shown
// as a warning and ends the run; no path leaves a file open, the painter
// prepared, or a partial output under the output name.
#include "ProcessingRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BlockEngine.h"
#include "ChannelRun.h"
#include "EngineSizes.h"
#include "ClassicRun.h"
#include "ContainerGuess.h"
#include "FilterDesign.h"
#include "OutputFile.h"
#include "PreciseDesign.h"
#include "PreciseRun.h"
#include "Preamp.h"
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

// A failure is told with the name it is about: the output's, or the
// temporary folder's or a link's target when that is what failed.
std::unique_ptr<TOutputFile> OpenOutput(const TJobRequest& request, std::string& failedName) {
    failedName = request.outputPath;
    if (request.outputNameRefused) return errno = EINVAL, nullptr;
    if (request.outputDescriptor >= 0) return TOutputFile::OnDescriptor(request.outputDescriptor, request.sync);
    std::string other;
    auto output = TOutputFile::Open(request.outputPath, request.sync, &other);
    if (!other.empty()) failedName = std::move(other);
    return output;
}

// A commit into an existing file says when the name no longer led to the
// file the run began with, and where a result it could not copy is kept.
TStageFailure CommitFailure(const TOutputFile& output, int error, const std::string& name) {
    std::string reason =
        output.NameChanged() ? FailureReason(std::string("Changed during the run"), name) : FailureReason(error, name);
    if (!output.KeptResult().empty()) reason += "; the complete result is kept in " + output.KeptResult();
    return {kOutputNotWrittenWarning, reason};
}

const char* ReadStrictHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine, std::string& reason) {
    bool complete = ReadWaveHeader(in, wave.header);
    reason = complete ? CanonicalHeaderFault(wave.header) : kCutHeaderFault;
    if (!reason.empty()) return kInputNotWaveWarning;
    wave.dataBytes = wave.header.dataSize;
    formatLine = DescribeWaveFormat(wave.header);
    return nullptr;
}

const char* ReadRiffHeader(std::FILE* in, TRiffWave& wave, std::string& formatLine, std::string& reason,
                           TChunkKeeping keeping) {
    TRiffOutcome outcome = ReadRiffWave(in, wave, keeping);
    reason = outcome.reason;
    if (outcome.verdict == TRiffVerdict::NotWave) return kInputNotWaveWarning;
    if (outcome.verdict == TRiffVerdict::Unreadable) return kInputNotReadWarning;
    formatLine = DescribeRiffFormat(wave);
    return nullptr;
}

// The input and the output, open only during a run.
struct TRunFiles {
    TInputFile in;
    std::unique_ptr<TOutputFile> out;
};

TStageFailure ReadJobHeader(std::FILE* in, TJobView& view, const TJobRequest& request,
                            std::optional<TWaveInput>& input) {
    TRiffWave wave;
    std::string formatLine, why;
    const char* refusal = ReadInputHeader(in, request.strictReading, wave, formatLine, &why);
    int error = errno;
    // A header that could not be read says nothing of the file.
    if (std::ferror(in) || refusal == kInputNotReadWarning) return Failure(kInputNotReadWarning, error, request.inputPath);
    TStageFailure outcome{refusal, refusal ? FailureReason(why, request.inputPath) : ""};
    if (formatLine.empty()) return outcome;
    input = request.strictReading ? DescribeCanonicalInput(wave.header) : DescribeRiffInput(std::move(wave));
    view.ShowDataFormat(formatLine);
    if (auto beyond = ChannelBeyondInput(request, input->channels); beyond && !refusal)
        return {kChannelBeyondInputWarning, FailureReason(*beyond, request.inputPath)};
    return outcome;
}

// The view of one of a run's two readings: its progress told as half of the
// whole, from offset on.
class TProgressShare : public TJobView {
public:
    TProgressShare(TJobView& view, double offset) : view_(view), offset_(offset) {}
    void PreparePainter() override {}
    void DrawProgress(double progress) override { view_.DrawProgress(offset_ + progress / 2); }
    void ReleasePainter() override {}
    void ShowWarning(const char* text) override { view_.ShowWarning(text); }
    void ShowDataFormat(const std::string& line) override { view_.ShowDataFormat(line); }
    void CloseView() override {}

private:
    TJobView& view_;
    double offset_;
};

TProgressDraw DrawOn(TJobView& view) {
    return [&view](double progress) { view.DrawProgress(progress); };
}

// The 64-tap design takes the run's first 20 %, one step per value.
TDataResult RunClassic(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                       const TJobRequest& request, bool measuresPeak = false) {
    if (!SharesOneSetting(request)) return RunClassicChannels(input, streams, view, request, measuresPeak);
    auto design = std::make_unique<TClassicDesign>();
    BuildResponseCurve(design->curve, input.sampleRate, request.levels);
    DesignFilter(design->curve, design->impulse, design->taps, DrawOn(view));
    TEngineOptions options;
    options.threads = request.threads;
    options.gain = PreampFactor(request.preampDb);
    options.measuresPeak = measuresPeak;
    return ProcessData(input, streams, design->taps, options, DrawOn(view));
}

// The precise design's 20 % is shown once it is done.
TDataResult RunPrecise(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                       const TJobRequest& request) {
    if (!SharesOneSetting(request)) return RunPreciseChannels(input, streams, view, request);
    std::vector<double> taps = PreciseRunTaps(request.levels, input.sampleRate, request.phase);
    view.DrawProgress(100 - kDataProgressPercent);
    TPreciseOptions options;
    options.threads = request.threads;
    options.gain = PreampFactor(request.preampDb);
    return ProcessPrecise(input, streams, taps, options, DrawOn(view));
}

TDataResult RunDesign(const TWaveInput& input, const TDataStreams& streams, TJobView& view,
                      const TJobRequest& request, bool measuresPeak = false) {
    return request.design == TFilterDesignKind::Precise ? RunPrecise(input, streams, view, request)
                                                        : RunClassic(input, streams, view, request, measuresPeak);
}

TStageFailure DataFailure(const TDataResult& data, const TJobRequest& request) {
    switch (data.failure) {
        case TDataFailure::ReadFailed: return Failure(kInputNotReadWarning, data.error, request.inputPath);
        case TDataFailure::InputChanged: return Failure(kInputChangedWarning, data.error, request.inputPath);
        case TDataFailure::WriteFailed: return Failure(kOutputNotWrittenWarning, data.error, request.outputPath);
        case TDataFailure::NoFailure: break;
    }
    return {};
}

constexpr char kHeadroomNeedsFile[] = "Not a regular file, which a run that keeps headroom reads twice";

bool IsRegularFile(std::FILE* in) {
    struct stat info;
    return fstat(fileno(in), &info) == 0 && S_ISREG(info.st_mode);
}

// What the lowered run multiplies its gain by, from the first reading's
// peak (a share of full scale). Integers: the peak, up to half a step more
// where the precise design measured it rounded, is taken to half a step
// below the step under the upper edge, so that rounded or truncated no
// sample reaches either edge. Float: to full scale, less the rounding of a
// 32-bit sample. The margins keep the second reading's sums, rounded a
// little otherwise than the first's, below that.
double HeadroomFactor(const TWaveInput& input, double peakOver) {
    if (input.coding == TSampleCoding::Float32 || input.coding == TSampleCoding::Float64)
        return (1.0 - 1e-7) / peakOver;
    double edge = std::ldexp(1.0, input.header.bitsPerSample - input.padBits - 1) - 1.0;
    return (edge - 0.5) / (peakOver * edge + 0.5) * (1.0 - 1e-9);
}

// The first reading: the data phase into nothing, measuring the peak that
// would be held, then the input set back to its data. lowered: the gain
// in dB that brings that peak to full scale; 0 when nothing would be held.
TStageFailure MeasureHeadroom(std::FILE* in, const TWaveInput& input, TJobView& view, const TJobRequest& request,
                              double& lowered) {
    off_t dataStart = ftello(in);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::fopen("/dev/null", "wb"), std::fclose);
    if (dataStart < 0 || !sink) return Failure(kInputNotReadWarning, errno, request.inputPath);
    TProgressShare firstHalf(view, 0.0);
    TDataResult measured = RunDesign(input, {in, sink.get(), false}, firstHalf, request, true);
    if (!measured.Written()) return DataFailure(measured, request);
    if (measured.peakOver > 1.0)
        lowered = 20.0 * std::log10(HeadroomFactor(input, measured.peakOver));
    std::clearerr(in);
    if (fseeko(in, dataStart, SEEK_SET) != 0) return Failure(kInputNotReadWarning, errno, request.inputPath);
    return {};
}

// Everything between the painter's preparation and its release; the
// warning that ended the run, none when the output is in place. Each
// error number is read right after the call that failed.
TStageFailure RunStages(TRunFiles& files, TRunResult& result, TJobView& view, const TJobRequest& request) {
    if (WritesOverInput(request)) return {kSameFilesWarning};
    errno = 0;
    files.in = OpenInput(request);
    if (!files.in) return Failure(kInputNotOpenedWarning, errno, request.inputPath);
    if (request.headroom && !IsRegularFile(files.in.stream()))
        return {kInputNotTwiceReadableWarning, FailureReason(std::string(kHeadroomNeedsFile), request.inputPath)};
    if (TStageFailure refusal = ReadJobHeader(files.in.stream(), view, request, result.input); refusal.warning)
        return refusal;
    if (request.headroom)
        if (TStageFailure failure = MeasureHeadroom(files.in.stream(), *result.input, view, request, result.loweredDb);
            failure.warning)
            return failure;
    errno = 0;
    std::string failedName;
    files.out = OpenOutput(request, failedName);
    if (!files.out) return Failure(kOutputNotOpenedWarning, errno, failedName);
    TDataStreams streams{files.in.stream(), files.out->stream(), files.out->Syncs()};
    if (request.headroom) {
        TJobRequest lowered = request;
        lowered.preampDb += result.loweredDb;
        TProgressShare secondHalf(view, 50.0);
        result.data = RunDesign(*result.input, streams, secondHalf, lowered);
    } else {
        result.data = RunDesign(*result.input, streams, view, request);
    }
    if (!result.data.Written()) return DataFailure(result.data, request);
    errno = 0;
    if (!files.out->Commit()) return CommitFailure(*files.out, errno, request.outputPath);
    return {};
}

// A memory limit that refuses an allocation ends the run like any failure,
// with the input's name; the output begun goes with it.
TStageFailure RunStagesWithinMemory(TRunFiles& files, TRunResult& result, TJobView& view,
                                    const TJobRequest& request) {
    try {
        return RunStages(files, result, view, request);
    } catch (const std::bad_alloc&) {
        return Failure(kNotEnoughMemoryWarning, ENOMEM, request.inputPath);
    }
}

// A file that is no RIFF/WAVE at all is named by what its first bytes
// seem to be; a stream already read is named by the strict header's bytes.
std::string NotWaveReason(std::FILE* in, const TRiffWave& wave, const std::string& why) {
    std::uint8_t first[16] = {};
    ssize_t got = pread(fileno(in), first, sizeof first, 0);
    if (got < 0) {
        std::memcpy(first, wave.header.riffTag, 4);
        std::memcpy(first + 8, wave.header.waveTag, 4);
        got = 12;
    }
    std::string guess = GuessContainer(first, std::size_t(got));
    return guess.empty() ? why : guess;
}

bool IsNotRiffReason(const std::string& why) { return why.rfind("not RIFF/WAVE", 0) == 0; }

}  // namespace

const char* ReadInputHeader(std::FILE* in, bool strictReading, TRiffWave& wave, std::string& formatLine,
                            std::string* reason, TChunkKeeping keeping) {
    wave = {};
    formatLine.clear();
    std::string why;
    const char* refusal = strictReading ? ReadStrictHeader(in, wave, formatLine, why)
                                        : ReadRiffHeader(in, wave, formatLine, why, keeping);
    if (refusal == kInputNotWaveWarning && IsNotRiffReason(why)) {
        why = NotWaveReason(in, wave, why);
        // The tool's own reading comes after libsndfile's refused the file.
        if (!strictReading) refusal = kInputNotAudioWarning;
    }
    if (!refusal && !IsHandledFormat(wave.header)) {
        refusal = kUnhandledFormatWarning;
        why = UnhandledFormatReason(wave.header);
    }
    if (reason) *reason = refusal ? why : "";
    return refusal;
}

std::string ErrorText(int error) {
    char buffer[256] = "";
    return TextOf(strerror_r(error, buffer, sizeof buffer), buffer);
}

std::string FailureReason(int error, const std::string& name) {
    return FailureReason(error ? ErrorText(error) : "", name);
}

std::string FailureReason(const std::string& why, const std::string& name) {
    if (name.empty()) return why;
    return why.empty() ? name : why + ": " + name;
}

TRunResult RunJob(TJobView& view, const TJobRequest& request) {
    view.PreparePainter();
    TRunFiles files;
    TRunResult result;
    TStageFailure failure = RunStagesWithinMemory(files, result, view, request);
    // An output not committed is gone before the warning tells of it; the
    // input is closed once the warning has been seen.
    files.out = nullptr;
    if (failure.warning) view.ShowWarningWithReason(failure.warning, failure.reason);
    files.in = {};
    result.written = !failure.warning;
    result.warning = failure.warning;
    result.reason = std::move(failure.reason);
    view.ReleasePainter();
    view.CloseView();
    return result;
}
