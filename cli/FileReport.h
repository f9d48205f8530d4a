// One result per file run, as the human result line and as a line of JSON
// for programs that collect a batch (--report).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ProcessingRun.h"

// What a batch tells apart; "written" includes a run that clipped,
// "skipped" is an output --skip-existing left as it was.
enum class TFileOutcome { Written, Failed, Refused, Skipped };
const char* OutcomeWord(TFileOutcome outcome);

struct TFileResult {
    TFileResult(std::string inputPath, std::string outputPath)
        : input(std::move(inputPath)), output(std::move(outputPath)) {}

    std::string input, output;
    std::optional<std::string> format;   // the data-format line; none when the header was not read
    TFileOutcome outcome = TFileOutcome::Failed;
    bool retry = false;  // failed, and worth another try (ExitStatus.h)
    std::optional<std::string> warning;  // why it failed, or the notes of a written run
    std::uint64_t clipped = 0;
    double gainDb = 0;  // the overall gain: the preamp, and what --headroom took off
    double seconds = 0;
};

// The overall gain of a run in dB: its request's preamp and its lowering.
double RunGainDecibels(const TJobRequest& request, const TRunResult& run);

// The notes of a written run: missing data, then clipping; none when clean.
std::optional<std::string> WrittenRunNotes(const TRunResult& run);

// A batch's result line: "IN -> OUT: FORMAT[; notes]", "IN[ -> OUT: FORMAT]: File Error: warning"
// or "IN -> OUT: skipped, the output is there".
std::string ResultLine(const TFileResult& result);

// A JSON string literal. Bytes that are not UTF-8 become U+FFFD, one for each
// maximal part of a sequence that cannot complete (as Python's errors="replace").
std::string JsonString(std::string_view text);
// The result as one JSON object on one line, ending in a newline.
std::string ResultJson(const TFileResult& result);

// The --report file, opened to append; "-" is standard output. Each result
// goes in one write of its whole line, so that a batch cut short leaves whole
// lines, and several tools appending to one file do not mix their lines.
class TReportFile {
public:
    static std::unique_ptr<TReportFile> Open(const std::string& path, std::string& reason);
    ~TReportFile();
    TReportFile(const TReportFile&) = delete;
    TReportFile& operator=(const TReportFile&) = delete;

    // Safe from several threads; after a failed write, the rest are dropped.
    void Write(const TFileResult& result);
    // "" while every line was written, else why the first failed.
    std::string Failure() const;

private:
    TReportFile(int descriptor, bool owned, std::string path);

    int descriptor_;
    bool owned_;
    std::string path_;
    mutable std::mutex mutex_;
    int error_ = 0;
};
