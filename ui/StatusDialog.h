// The status dialog: the session's two file names, the data-format line and
// the progress bar of one run, started by "Do it !". The run happens inside
// that button's handler and closes the dialog at its end: with IDOK when it
// wrote its output, IDCANCEL otherwise.
#pragma once

#include "Dialog.h"
#include "ProcessingRun.h"
#include "JobView.h"
#include "ProgressPainter.h"
#include "Session.h"

class TStatusDialog : public TDialog, public TJobView {
public:
    TStatusDialog(TWindowsObject* parent, const char* resourceName, const TSession& session);

    void SetupWindow() override;
    void ShowFileNames();
    void OnDoIt();
    void OnCancel();
    // Escape and Close act only before a run.
    void Cancel() override;

    void PreparePainter() override;
    void DrawProgress(double progress) override;
    void ReleasePainter() override;
    void ShowWarning(const char* text) override;
    void ShowDataFormat(const std::string& line) override;
    void CloseView() override;

protected:
    TStatic* inputNameText;
    TStatic* outputNameText;
    TStatic* formatText;
    TProgressPainter painter;

private:
    const TSession& session_;
    bool runStarted_ = false;
    bool warningShown_ = false;

    DECLARE_RESPONSE_TABLE(TStatusDialog);
};
