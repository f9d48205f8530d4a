#include "BatchRun.h"

#include "StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "BatchInputs.h"
#include "ExitStatus.h"
#include "FileReport.h"
#include "OutputFolders.h"
#include "ProcessingRun.h"
#include "ResponsePlot.h"
#include "RunReport.h"
#include "RunWarnings.h"
#include "SoundFiles.h"

namespace {

constexpr int kBarWidth = 30;

using TFileIdentity = std::pair<dev_t, ino_t>;

bool IdentityOf(const std::string& path, TFileIdentity& identity) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

std::uint64_t FileBytes(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? std::uint64_t(info.st_size) : 0;
}

// The batch's one progress line on a terminal, and the result lines above it.
class TBatchDisplay {
public:
    TBatchDisplay(std::FILE* out, std::FILE* err, bool bar, std::size_t files, std::uint64_t bytes, unsigned workers)
        : out_(out), err_(err), bar_(bar), files_(files), totalBytes_(std::max<std::uint64_t>(bytes, 1)),
          workerBytes_(workers) {
        for (auto& b : workerBytes_) b = 0;
    }

    void OnFileProgress(unsigned worker, std::uint64_t bytesDone) {
        if (!bar_) return;
        workerBytes_[worker] = bytesDone;
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (lock) DrawBar();
    }

    void OnFileDone(unsigned worker, std::uint64_t fileBytes, const std::string& line, bool toErr) {
        std::lock_guard lock(mutex_);
        workerBytes_[worker] = 0;
        doneBytes_ += fileBytes;
        ++doneFiles_;
        ClearBar();
        std::FILE* stream = toErr ? err_ : out_;
        std::fprintf(stream, "%s\n", line.c_str());
        FlushReport(stream);
        shownPercent_ = -1;
        DrawBar();
    }

    void Finish() {
        std::lock_guard lock(mutex_);
        ClearBar();
    }

private:
    void ClearBar() {
        if (!bar_ || shownPercent_ < 0) return;
        std::fputs("\r\033[K", err_);
        std::fflush(err_);
    }

    void DrawBar() {
        if (!bar_) return;
        std::uint64_t done = doneBytes_;
        for (auto& b : workerBytes_) done += b;
        int percent = int(std::min<std::uint64_t>(100, done * 100 / totalBytes_));
        if (percent == shownPercent_ && doneFiles_ == shownFiles_) return;
        shownPercent_ = percent;
        shownFiles_ = doneFiles_;
        int filled = percent * kBarWidth / 100;
        std::string bar(filled, '#');
        bar.append(kBarWidth - filled, '.');
        std::fprintf(err_, "\r%zu/%zu %s %3d %% [%s]\033[K", doneFiles_, files_, files_ == 1 ? "file" : "files",
                     percent, bar.c_str());
        std::fflush(err_);
    }

    std::FILE* out_;
    std::FILE* err_;
    bool bar_;
    std::size_t files_;
    std::uint64_t totalBytes_;
    std::vector<std::atomic<std::uint64_t>> workerBytes_;
    std::mutex mutex_;
    std::uint64_t doneBytes_ = 0;
    std::size_t doneFiles_ = 0;
    int shownPercent_ = -1;
    std::size_t shownFiles_ = 0;
};

// One worker's view of its current run: it keeps what the run shows for the
// file's result line and passes the progress to the batch display.
class TBatchView : public TJobView {
public:
    TBatchView(TBatchDisplay& display, unsigned worker) : display_(display), worker_(worker) {}

    void Start(std::uint64_t fileBytes) {
        fileBytes_ = fileBytes;
        shownPermille_ = -1;
        formatLine_.clear();
        warning_.clear();
    }
    void PreparePainter() override {}
    void DrawProgress(double progress) override {
        int permille = int(std::clamp(progress, 0.0, 100.0) * 10);
        if (permille == shownPermille_) return;
        shownPermille_ = permille;
        display_.OnFileProgress(worker_, fileBytes_ * std::uint64_t(permille) / 1000);
    }
    void ReleasePainter() override {}
    void ShowWarning(const char* text) override { warning_ = text; }
    void ShowWarningWithReason(const char* text, const std::string& reason) override {
        warning_ = WarningWithReason(text, reason);
    }
    void ShowDataFormat(const std::string& line) override { formatLine_ = line; }
    void CloseView() override {}

    const std::string& FormatLine() const { return formatLine_; }
    const std::string& Warning() const { return warning_; }

private:
    TBatchDisplay& display_;
    unsigned worker_;
    std::uint64_t fileBytes_ = 0;
    int shownPermille_ = -1;
    std::string formatLine_;
    std::string warning_;
};

struct TBatchFile {
    TJobRequest request;
    std::string refusal;
    std::uint64_t bytes = 0;
};

TFileResult RunResult(const TBatchFile& file, const TBatchView& view, const TRunResult& run) {
    TFileResult result{file.request.inputPath, file.request.outputPath};
    if (!view.FormatLine().empty()) result.format = view.FormatLine();
    result.outcome = run.written ? TFileOutcome::Written : TFileOutcome::Failed;
    result.retry = !run.written && IsRetryWarning(run.warning);
    result.warning = run.written ? WrittenRunNotes(run) : std::optional(view.Warning());
    result.clipped = run.data.clipped;
    result.gainDb = RunGainDecibels(file.request, run);
    return result;
}

class TBatch {
public:
    TBatch(const TBatchRequest& request, std::FILE* out, std::FILE* err)
        : files_(PlanFiles(request)), report_(request.report), adviseDesign_(request.adviseDesign),
          skipExisting_(request.skipExisting), formatChoice_{request.outputType, !request.showProgress} {
        std::uint64_t bytes = 0;
        for (const auto& f : files_) bytes += f.bytes;
        workers_ = std::max(1u, std::min<unsigned>(request.parallelRuns, unsigned(files_.size())));
        display_ = std::make_unique<TBatchDisplay>(out, err, request.showProgress && isatty(fileno(err)),
                                                   files_.size(), bytes, workers_);
    }

    void Run() {
        std::vector<std::thread> threads;
        // The workers the system grants (a process or memory limit may
        // refuse some) share the files; this thread is one of them.
        try {
            for (unsigned w = 1; w < workers_; ++w) threads.emplace_back([this, w] { Work(w); });
        } catch (const std::system_error&) {
        }
        Work(0);
        for (auto& t : threads) t.join();
        display_->Finish();
    }

    std::size_t Failed() const { return failed_; }
    std::size_t Skipped() const { return skipped_; }
    int Status() const { return retry_ ? kExitRetry : failed_ ? kExitRefused : kExitWritten; }

    // What the classic design missed, in the order first met: each rate once.
    const std::vector<std::string>& DesignAdvice() const { return advice_; }

private:
    static std::vector<TBatchFile> PlanFiles(const TBatchRequest& request) {
        std::vector<std::string> outputs;
        for (std::size_t i = 0; i < request.inputs.size(); ++i) outputs.push_back(BatchOutputPath(request, i));
        auto refusals = RefusedBatchOutputs(request.inputs, outputs);
        std::vector<TBatchFile> files(request.inputs.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            files[i].request = BatchFileRequest(request, i);
            files[i].refusal = refusals[i];
            files[i].bytes = FileBytes(request.inputs[i]);
        }
        return files;
    }

    void Work(unsigned worker) {
        TBatchView view(*display_, worker);
        for (std::size_t i = next_++; i < files_.size(); i = next_++) {
            const TBatchFile& file = files_[i];
            auto start = std::chrono::steady_clock::now();
            TFileResult result{file.request.inputPath, file.request.outputPath};
            if (!file.refusal.empty()) {
                result.outcome = TFileOutcome::Refused;
                result.warning = file.refusal;
            } else if (skipExisting_ && IsOutputThere(file.request.outputPath)) {
                result.outcome = TFileOutcome::Skipped;
            } else if (!MakeOutputFolder(file.request, result)) {
                result.retry = true;
            } else {
                // A run that throws (out of memory) fails its file, not the batch;
                // any output it had begun goes with it.
                try {
                    view.Start(file.bytes);
                    TRunResult run = RunAnyFormatJob(view, file.request, formatChoice_);
                    result = RunResult(file, view, run);
                    NoteDesignAdvice(run, file.request);
                } catch (const std::exception& error) {
                    result.warning = std::string("the run stopped: ") + error.what();
                    result.retry = true;
                }
            }
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            Report(worker, file, result);
        }
    }

    // The folders of an output below the batch's folder, one worker at a
    // time: a folder another worker is making is on the disk before a file
    // in it is said to be written.
    bool MakeOutputFolder(const TJobRequest& request, TFileResult& result) {
        auto slash = request.outputPath.rfind('/');
        if (slash == std::string::npos || slash == 0) return true;
        std::lock_guard lock(foldersMutex_);
        std::string failed;
        if (MakeFolders(request.outputPath.substr(0, slash), request.sync, failed)) return true;
        result.warning = WarningWithReason(kOutputNotOpenedWarning, FailureReason(errno, failed));
        return false;
    }

    void NoteDesignAdvice(const TRunResult& run, const TJobRequest& request) {
        if (!adviseDesign_ || !run.input || request.design != TFilterDesignKind::Classic) return;
        std::string miss = ClassicMissWarning(request.levels, run.input->sampleRate);
        if (miss.empty()) return;
        std::lock_guard<std::mutex> lock(adviceMutex_);
        if (std::find(advice_.begin(), advice_.end(), miss) == advice_.end()) advice_.push_back(miss);
    }

    void Report(unsigned worker, const TBatchFile& file, const TFileResult& result) {
        bool done = result.outcome == TFileOutcome::Written || result.outcome == TFileOutcome::Skipped;
        if (result.outcome == TFileOutcome::Skipped) ++skipped_;
        if (!done) ++failed_;
        if (result.retry) retry_ = true;
        bool attention = !done || result.warning;
        display_->OnFileDone(worker, file.bytes, ResultLine(result), attention);
        if (report_) report_->Write(result);
    }

    std::vector<TBatchFile> files_;
    unsigned workers_ = 1;
    std::unique_ptr<TBatchDisplay> display_;
    TReportFile* report_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> failed_{0};
    std::atomic<std::size_t> skipped_{0};
    std::atomic<bool> retry_{false};
    bool adviseDesign_;
    bool skipExisting_;
    TFormatChoice formatChoice_;
    std::mutex foldersMutex_;
    std::mutex adviceMutex_;
    std::vector<std::string> advice_;
};

}  // namespace

std::string BatchOutputPath(const std::string& outputDir, const std::string& input) {
    auto slash = input.rfind('/');
    return OutputPathBelow(outputDir, slash == std::string::npos ? input : input.substr(slash + 1));
}

std::string BatchOutputPath(const TBatchRequest& request, std::size_t i) {
    if (request.outputNames.empty()) return BatchOutputPath(request.outputDir, request.inputs[i]);
    return OutputPathBelow(request.outputDir, request.outputNames[i]);
}

std::vector<std::string> RefusedBatchOutputs(const std::vector<std::string>& inputs, const std::string& outputDir) {
    std::vector<std::string> outputs;
    for (const auto& input : inputs) outputs.push_back(BatchOutputPath(outputDir, input));
    return RefusedBatchOutputs(inputs, outputs);
}

std::vector<std::string> RefusedBatchOutputs(const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& outputs) {
    std::map<TFileIdentity, std::size_t> inputOfIdentity;
    std::map<std::string, std::size_t> inputOfName;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        TFileIdentity identity;
        if (IdentityOf(inputs[i], identity)) inputOfIdentity.emplace(identity, i);
        inputOfName.emplace(inputs[i], i);
    }
    std::map<std::string, std::size_t> inputOfOutput;
    std::vector<std::string> refusals(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& output = outputs[i];
        TFileIdentity identity;
        // Which input the output would replace, by name or by identity (a link, "./", "..").
        std::size_t landing = inputs.size();
        if (auto named = inputOfName.find(output); named != inputOfName.end()) landing = named->second;
        if (auto same = IdentityOf(output, identity) ? inputOfIdentity.find(identity) : inputOfIdentity.end();
            same != inputOfIdentity.end())
            landing = same->second;
        auto earlier = inputOfOutput.find(output);
        if (landing == i)
            refusals[i] = kSameFilesWarning;
        else if (landing < inputs.size())
            refusals[i] = "Output file " + output + " is the input " + inputs[landing];
        else if (earlier != inputOfOutput.end())
            refusals[i] = "Output file " + output + " is already the output of " + inputs[earlier->second];
        inputOfOutput.emplace(output, i);
    }
    return refusals;
}

TJobRequest BatchFileRequest(const TBatchRequest& request, std::size_t i) {
    TJobRequest run = request.each;
    run.inputPath = request.inputs[i];
    run.outputPath = BatchOutputPath(request, i);
    return run;
}

std::string BatchSummary(std::size_t files, std::size_t failed, std::size_t skipped) {
    std::string written = std::to_string(files - failed - skipped) + " of " + std::to_string(files) +
                          (files == 1 ? " file written" : " files written");
    if (skipped > 0) {
        written += ", " + std::to_string(skipped) +
                   (skipped == 1 ? " skipped as its output was there" : " skipped as their outputs were there");
        if (failed == 0) return written;
        return written + ", " + std::to_string(failed) + " ended with a warning";
    }
    if (failed == 0) return written;
    if (failed == files)
        return files == 1 ? "no file written: it ended with a warning"
                          : "no file written: all " + std::to_string(files) + " ended with a warning";
    return written + (failed == 1 ? ", the other one ended with a warning"
                                  : ", the other " + std::to_string(failed) + " ended with a warning");
}

int RunBatch(const TBatchRequest& request, std::FILE* out, std::FILE* err) {
    TBatch batch(request, out, err);
    batch.Run();
    for (const std::string& advice : batch.DesignAdvice()) std::fprintf(err, "%s: %s\n", kProgram, advice.c_str());
    std::size_t total = request.inputs.size();
    std::fprintf(err, "%s\n", BatchSummary(total, batch.Failed(), batch.Skipped()).c_str());
    return batch.Status();
}
