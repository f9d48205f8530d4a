#include "FileReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ProcessingRun.h"
#include "RunReport.h"
#include "RunWarnings.h"
#include "StandardStreams.h"

const char* OutcomeWord(TFileOutcome outcome) {
    switch (outcome) {
        case TFileOutcome::Written: return "written";
        case TFileOutcome::Failed: return "failed";
        case TFileOutcome::Refused: return "refused";
        case TFileOutcome::Skipped: return "skipped";
    }
    return "failed";
}

double RunGainDecibels(const TJobRequest& request, const TRunResult& run) { return request.preampDb + run.loweredDb; }

std::optional<std::string> WrittenRunNotes(const TRunResult& run) {
    std::string notes;
    if (run.data.missingBytes > 0) notes = MissingDataMessage(run.data.missingBytes);
    if (run.loweredDb < 0) notes += (notes.empty() ? "" : "; ") + LoweredMessage(run.loweredDb);
    if (run.data.clipped > 0)
        notes += (notes.empty() ? "" : "; ") + ClipMessage(run.data.clipped, run.OutputSamples());
    if (notes.empty()) return std::nullopt;
    return notes;
}

std::string ResultLine(const TFileResult& result) {
    std::string line = result.input;
    if (result.outcome == TFileOutcome::Skipped) return line + " -> " + result.output + ": skipped, the output is there";
    if (result.format) line += " -> " + result.output + ": " + *result.format;
    std::string warning = result.warning.value_or("");
    if (result.outcome != TFileOutcome::Written)
        return line + (result.format ? "; " : ": ") + kWarningCaption + ": " + warning;
    return result.warning ? line + "; " + warning : line;
}

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 with `valid` the
// bytes of its longest valid beginning (at least 1), per Unicode's table of
// well-formed sequences: no overlong forms, surrogates or values past U+10FFFF.
std::size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

std::size_t Utf8Length(std::string_view text, std::size_t at, std::size_t& valid) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = SequenceLength(lead);
    valid = 1;
    if (length <= 1) return length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 0;
        valid = i + 1;
    }
    return length;
}

void AppendEscaped(std::string& json, unsigned char c) {
    switch (c) {
        case '"': json += "\\\""; return;
        case '\\': json += "\\\\"; return;
        case '\b': json += "\\b"; return;
        case '\f': json += "\\f"; return;
        case '\n': json += "\\n"; return;
        case '\r': json += "\\r"; return;
        case '\t': json += "\\t"; return;
    }
    if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        json += escape;
    } else {
        json += char(c);
    }
}

std::string JsonOrNull(const std::optional<std::string>& text) { return text ? JsonString(*text) : "null"; }

}  // namespace

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t valid = 0;
        std::size_t length = Utf8Length(text, at, valid);
        if (length == 0) {
            json += "\xEF\xBF\xBD";
            at += valid;
        } else if (length == 1) {
            AppendEscaped(json, static_cast<unsigned char>(text[at++]));
        } else {
            json.append(text.substr(at, length));
            at += length;
        }
    }
    return json + "\"";
}

std::string ResultJson(const TFileResult& result) {
    char seconds[32], gain[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", result.seconds);
    std::snprintf(gain, sizeof gain, "%.2f", result.gainDb);
    return "{\"input\": " + JsonString(result.input) + ", \"output\": " + JsonString(result.output) +
           ", \"format\": " + JsonOrNull(result.format) + ", \"outcome\": \"" + OutcomeWord(result.outcome) +
           "\", \"retry\": " + (result.retry ? "true" : "false") + ", \"warning\": " + JsonOrNull(result.warning) +
           ", \"clipped\": " + std::to_string(result.clipped) +
           ", \"gain_db\": " + gain + ", \"seconds\": " + seconds + "}\n";
}

std::unique_ptr<TReportFile> TReportFile::Open(const std::string& path, std::string& reason) {
    if (IsStandardStream(path)) return std::unique_ptr<TReportFile>(new TReportFile(STDOUT_FILENO, false, path));
    int descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        reason = "--report " + path + ": cannot be opened (" + ErrorText(errno) + "); nothing was run";
        return nullptr;
    }
    return std::unique_ptr<TReportFile>(new TReportFile(descriptor, true, path));
}

TReportFile::TReportFile(int descriptor, bool owned, std::string path)
    : descriptor_(descriptor), owned_(owned), path_(std::move(path)) {}

TReportFile::~TReportFile() {
    if (owned_) close(descriptor_);
}

void TReportFile::Write(const TFileResult& result) {
    std::string line = ResultJson(result);
    std::lock_guard lock(mutex_);
    if (error_) return;
    for (std::size_t done = 0; done < line.size();) {
        ssize_t wrote = write(descriptor_, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            error_ = wrote < 0 ? errno : EIO;
            return;
        }
        done += std::size_t(wrote);
    }
}

std::string TReportFile::Failure() const {
    std::lock_guard lock(mutex_);
    if (!error_) return "";
    return "--report " + path_ + ": cannot be written (" + ErrorText(error_) + ")";
}
