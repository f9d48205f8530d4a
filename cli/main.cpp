// tavrelle-cli: the equalizer run from a shell.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

#include "BatchRun.h"
#include "ChannelRun.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "FileReport.h"
#include "ImpulseResponse.h"
#include "OpenFileLimit.h"
#include "OutputFile.h"
#include "OutputFolders.h"
#include "PipewireConfig.h"
#include "Presets.h"
#include "ResponsePlot.h"
#include "SoundFiles.h"
#include "RunReport.h"
#include "StandardDescriptors.h"
#include "StandardStreams.h"
#include "TerminalView.h"
#include "UnfinishedOutputs.h"

namespace {

void ListPresets() {
    for (const TPreset& preset : BuiltInPresets()) {
        std::printf("%-13s %s\n              ", preset.name, preset.description);
        for (std::int16_t level : preset.levels) std::printf(" %+.2f", LevelToGain(level));
        std::printf(" dB\n");
    }
}

bool Complain(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", kProgram, reason.c_str());
    return false;
}

// The plot, the preset and the response fail when they cannot be written.
int WrittenStatus(bool written) { return written ? kExitWritten : kExitRetry; }

// A PipeWire configuration is written with the response it loads. A format
// that cannot hold the settings refuses them before it touches a file, and
// so leaves errno as it was.
int SaveRequestedPreset(const TCliOptions& options) {
    std::string reason;
    if (options.savePresetPath.empty() || options.presetFormat == TPresetFormat::Pipewire) return kExitWritten;
    errno = 0;
    if (SavePreset(options.savePresetPath, SettingsToSave(options), reason, options.presetFormat)) return kExitWritten;
    Complain(reason);
    return errno ? kExitRetry : kExitRefused;
}

int DrawPlot(const TCliOptions& options, std::uint32_t rate) {
    if (rate < kMinPlotRate) {
        Complain("no plot: the sample rate " + std::to_string(rate) + " Hz is below " + std::to_string(kMinPlotRate) +
                 " Hz");
        return kExitRefused;
    }
    std::string reason;
    TPlotKind kind = options.plotDesigns ? TPlotKind::Designs
                     : options.request.design == TFilterDesignKind::Precise ? TPlotKind::Precise
                                                                             : TPlotKind::Classic;
    // One picture, one setting: channel 1's, said when others differ.
    if (!SharesOneSetting(options.request) && !options.quiet)
        Complain("the plot shows channel 1's levels; other channels have levels of their own");
    const TBandLevels& levels = LevelsOfChannel(options.request, 0);
    TResponsePlot plot = ComputeResponsePlot(levels, rate, kind, options.request.preampDb);
    return WrittenStatus(WriteResponsePlot(options.plotPath, plot, reason) || Complain(reason));
}

// Where the tool's own lines go: standard output, unless a file is written there.
std::FILE* ReportStream(const TCliOptions& options) { return WritesStandardOutput(options) ? stderr : stdout; }

TImpulseSettings ImpulseSettingsOf(const TJobRequest& request) {
    return {request.levels, request.channelLevels, request.preampDb, request.phase};
}

// The response, its line (unless --quiet), and the PipeWire configuration that loads it.
bool SaveRequestedImpulse(const TCliOptions& options, std::uint32_t rate) {
    TImpulseResponse response = ComputeImpulseResponse(ImpulseSettingsOf(options.request), rate);
    std::string reason;
    if (!SaveImpulseResponse(options.saveIrPath, response, reason)) return Complain(reason);
    if (!options.quiet) std::fprintf(ReportStream(options), "%s\n", ImpulseResponseLine(response).c_str());
    if (options.presetFormat != TPresetFormat::Pipewire) return true;
    std::string irPath = std::filesystem::absolute(options.saveIrPath).lexically_normal().string();
    return SavePipewireConfig(options.savePresetPath, irPath, unsigned(response.channels.size()), reason) ||
           Complain(reason);
}

void ReportOneFile(TReportFile& report, const TCliOptions& options, const TTerminalView& view,
                   const TRunResult& run, std::chrono::steady_clock::time_point start) {
    TFileResult result{options.request.inputPath, options.request.outputPath};
    if (!view.FormatLine().empty()) result.format = view.FormatLine();
    result.outcome = run.written ? TFileOutcome::Written : TFileOutcome::Failed;
    result.retry = !run.written && IsRetryWarning(run.warning);
    result.warning = run.written ? WrittenRunNotes(run) : std::optional(view.Warning());
    result.clipped = run.data.clipped;
    result.gainDb = RunGainDecibels(options.request, run);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    report.Write(result);
}

// --skip-existing: an output named as a file that is there, and not the input.
bool SkipsOneFile(const TCliOptions& options) {
    const TJobRequest& request = options.request;
    return options.skipExisting && request.outputDescriptor < 0 && IsOutputThere(request.outputPath) &&
           !(request.inputDescriptor < 0 && IsSameFile(request.inputPath, request.outputPath));
}

void SkipOneFile(const TCliOptions& options, TReportFile* report) {
    TFileResult result{options.request.inputPath, options.request.outputPath};
    result.outcome = TFileOutcome::Skipped;
    std::fprintf(ReportStream(options), "%s\n", ResultLine(result).c_str());
    if (report) report->Write(result);
}

// The one-file form: the same run as the windowed program's.
int RunOneFile(const TCliOptions& options, TReportFile* report) {
    if (SkipsOneFile(options)) {
        SkipOneFile(options, report);
        return kExitWritten;
    }
    TTerminalView view(ReportStream(options), stderr, !options.quiet);
    auto start = std::chrono::steady_clock::now();
    TRunResult run = RunAnyFormatJob(view, options.request, {options.outputType, options.quiet});
    int status = run.written ? kExitWritten : StatusOfWarning(run.warning);
    bool written = run.written;
    if (report) ReportOneFile(*report, options, view, run, start);
    // Advice, not a fact of the output: --quiet leaves it out.
    if (run.input && !options.quiet && options.request.design == TFilterDesignKind::Classic) {
        std::string miss = ClassicMissWarning(options.request.levels, run.input->sampleRate);
        std::fflush(ReportStream(options));
        if (!miss.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, miss.c_str());
    }
    if (written && run.data.missingBytes > 0)
        std::fprintf(stderr, "%s\n", MissingDataMessage(run.data.missingBytes).c_str());
    if (written && run.loweredDb < 0) std::fprintf(stderr, "%s\n", LoweredMessage(run.loweredDb).c_str());
    if (written && run.data.clipped > 0)
        std::fprintf(stderr, "%s\n", ClipMessage(run.data.clipped, run.OutputSamples()).c_str());
    if (written && run.data.aboveFullScale > 0)
        std::fprintf(stderr, "%s\n", AboveFullScaleMessage(run.data.aboveFullScale, run.OutputSamples()).c_str());
    // The header tells the plot's rate even when the output could not be written.
    if (!options.plotPath.empty() && run.input) status = WorseStatus(status, DrawPlot(options, run.input->sampleRate));
    if (!options.saveIrPath.empty() && run.input)
        status = WorseStatus(status, WrittenStatus(SaveRequestedImpulse(options, run.input->sampleRate)));
    return status;
}

// As many runs at once as can open their files; a -j lowered is said,
// unless --quiet.
void FitRunsToOpenFileLimit(TBatchRequest& batch, const TCliOptions& options) {
    unsigned wanted = unsigned(std::min<std::size_t>(batch.parallelRuns, batch.inputs.size()));
    rlim_t limit = OpenFileLimit();
    unsigned fitted = RunsThatFit(wanted, limit, OpenDescriptorCount());
    if (fitted == wanted) return;
    batch.parallelRuns = fitted;
    if (options.parallelRuns && !options.quiet)
        std::fprintf(stderr, "%s: %s\n", kProgram, LoweredRunsNotice(options.parallelRuns, fitted, limit).c_str());
}

int RunBatchFiles(const TCliOptions& options, TReportFile* report) {
    std::string failed;
    if (!MakeFolders(options.outputDir, options.request.sync, failed)) {
        Complain(failed + ": cannot create the directory: " + ErrorText(errno));
        return kExitRetry;
    }
    TBatchRequest batch = MakeBatchRequest(options);
    batch.report = report;
    FitRunsToOpenFileLimit(batch, options);
    return RunBatch(batch, ReportStream(options), stderr);
}

int RunCommandLine(int argc, char** argv) {
    InstallOutputCleanup();
    TCliOptions options;
    errno = 0;
    auto usage = ParseCommandLine(argc, argv, options, std::cout, std::cerr);
    // Help longer than the stream's buffer fails while it is written, and
    // the closing flush no longer learns why: keep it now.
    if (std::ferror(stdout) && errno && !ReportStreamError()) ReportStreamError() = errno;
    if (usage) return *usage;
    // Before any work: what is written to a descriptor closed at the start
    // would go to /dev/null, and the run would seem to have succeeded.
    if (std::string closed = ClosedStreamRefusal(options); !closed.empty()) {
        Complain(closed);
        return kExitRefused;
    }
    if (options.listPresets) {
        ListPresets();
        return 0;
    }
    if (!options.infoPath.empty()) return ShowFileInfo(options.infoPath, options.request.strictReading, stdout);

    // Past a file-size limit (ulimit -f) a write must fail with EFBIG, so the
    // run can report it and remove its partial output, instead of the signal
    // killing the tool and leaving the partial file behind.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of standard output that goes away fails the write, which the
    // run reports as any other write error, instead of killing the tool.
    if (WritesStandardOutput(options)) std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<TReportFile> report;
    std::string reason;
    if (!options.reportPath.empty() && !(report = TReportFile::Open(options.reportPath, reason))) {
        Complain(reason);
        return kExitRetry;
    }
    int status = SaveRequestedPreset(options);
    if (!options.plotPath.empty() && !options.oneFileRun)
        status = WorseStatus(status, DrawPlot(options, options.plotRate));
    if (!options.saveIrPath.empty() && !options.oneFileRun)
        status = WorseStatus(status, WrittenStatus(SaveRequestedImpulse(options, options.irRate)));
    if (options.oneFileRun) status = WorseStatus(status, RunOneFile(options, report.get()));
    if (!options.batchInputs.empty()) status = WorseStatus(status, RunBatchFiles(options, report.get()));
    if (report && !report->Failure().empty())
        status = WorseStatus(status, WrittenStatus(Complain(report->Failure())));
    return status;
}

// What the tool printed on standard output (help, lists, --info, a plot)
// must have arrived: a full device or a closed pipe fails the tool.
bool StandardOutputWritten() {
    errno = 0;
    std::cout.flush();
    bool flushed = std::fflush(stdout) == 0;
    int error = ReportStreamError() ? ReportStreamError() : errno;
    if (flushed && !std::ferror(stdout) && std::cout.good()) return true;
    return Complain("standard output: cannot be written" + (error ? " (" + ErrorText(error) + ")" : std::string()));
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened: none may take the number of a closed standard stream.
    if (!OpenClosedStandardDescriptors()) return kExitRetry;
    // The tool never waits on descriptors with select(), so a limit past
    // FD_SETSIZE costs nothing; runs at once are fitted to what is granted.
    RaiseOpenFileLimit();
    // What ends the tool by an exception (out of memory) may pass another time.
    int status = kExitRetry;
    try {
        status = RunCommandLine(argc, argv);
    } catch (const std::exception& error) {
        Complain(error.what());
    }
    return StandardOutputWritten() ? status : WorseStatus(status, kExitRetry);
}
