// Shows a run in a terminal: the format line on standard output, warnings
// and the progress bar on standard error.
#pragma once

#include <cstdio>
#include <string>

#include "JobView.h"

class TTerminalView : public TJobView {
public:
    // The bar shows only when showProgress is set and err is a terminal.
    TTerminalView(std::FILE* out, std::FILE* err, bool showProgress);

    void PreparePainter() override;
    void DrawProgress(double progress) override;
    void ReleasePainter() override;
    void ShowWarning(const char* text) override;
    // "File Error: <text> (<reason>)"
    void ShowWarningWithReason(const char* text, const std::string& reason) override;
    void ShowDataFormat(const std::string& line) override;
    void CloseView() override {}

    // What the run showed, for its --report line.
    const std::string& FormatLine() const { return formatLine_; }
    const std::string& Warning() const { return warning_; }

private:
    void EndBarLine();

    std::FILE* out_;
    std::FILE* err_;
    bool barEnabled_;
    int shownPercent_ = -1;
    std::string formatLine_;
    std::string warning_;
};
