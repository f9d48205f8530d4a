/*
 * Prints a run's format line, warnings and progress bar, and keeps the first two for the report.
 * shownPercent_ ties the bar to the rest: -1 means no bar is on the current line, and a warning
 * ends the bar's line before it prints.
 */
#include "TerminalView.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "RunReport.h"
#include "StandardStreams.h"

namespace {
constexpr int kBarWidth = 40;
}

TTerminalView::TTerminalView(std::FILE* out, std::FILE* err, bool showProgress)
    : out_(out), err_(err), barEnabled_(showProgress && isatty(fileno(err))) {}

void TTerminalView::PreparePainter() { shownPercent_ = -1; }

void TTerminalView::DrawProgress(double progress) {
    if (!barEnabled_) return;
    int percent = int(std::clamp(progress, 0.0, 100.0));
    // Redraws only when the whole percentage changes, however often progress arrives.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    int filled = percent * kBarWidth / 100;
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    // The carriage return draws over the previous bar; at 50 % it shows 20 marks and 20 dots.
    std::fprintf(err_, "\r%3d %% [%s]", percent, bar.c_str());
    std::fflush(err_);
}

void TTerminalView::EndBarLine() {
    if (shownPercent_ >= 0) std::fputc('\n', err_);
    shownPercent_ = -1;
}

void TTerminalView::ReleasePainter() { EndBarLine(); }

void TTerminalView::ShowWarning(const char* text) { ShowWarningWithReason(text, ""); }

void TTerminalView::ShowWarningWithReason(const char* text, const std::string& reason) {
    EndBarLine();
    warning_ = WarningWithReason(text, reason);
    std::fprintf(err_, "%s: %s\n", kWarningCaption, warning_.c_str());
    std::fflush(err_);
}

void TTerminalView::ShowDataFormat(const std::string& line) {
    formatLine_ = line;
    std::fprintf(out_, "%s\n", line.c_str());
    FlushReport(out_);
}
