// The only contacts a run has with whoever shows it: a progress painter,
// a warning box, the data-format line and the close of the run's window.
#pragma once

#include <string>

#include "RunWarnings.h"

class TJobView {
public:
    virtual ~TJobView() = default;

    virtual void PreparePainter() = 0;
    virtual void DrawProgress(double progress) = 0;
    virtual void ReleasePainter() = 0;
    // A modal warning with the caption "File Error"; returns once dismissed.
    virtual void ShowWarning(const char* text) = 0;
    // The same warning and why it came: "<what the system said, or why the
    // reading refused the input>: <file name>", or empty. The box's text is fixed, so by default the reason
    // is not shown; a terminal shows it.
    virtual void ShowWarningWithReason(const char* text, const std::string& reason) {
        (void)reason;
        ShowWarning(text);
    }
    virtual void ShowDataFormat(const std::string& line) = 0;
    virtual void CloseView() = 0;
};
