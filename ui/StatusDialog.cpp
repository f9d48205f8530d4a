#include "StatusDialog.h"

#include "CommandIds.h"

namespace {
constexpr int kNameTextLength = 80;
constexpr std::int16_t kBarLeft = 37;
constexpr std::int16_t kBarTop = 121;
constexpr std::int16_t kBarBottom = 140;

TJobRequest RequestFrom(const TSession& session) {
    return TJobRequest{.inputPath = session.inputPath, .outputPath = session.outputPath, .levels = session.levels};
}
}  // namespace

DEFINE_RESPONSE_TABLE(TStatusDialog, TDialog)
    {ID_DOIT, &TStatusDialog::OnDoIt},
    {ID_CANCEL_STATUS, &TStatusDialog::OnCancel},
END_RESPONSE_TABLE;

TStatusDialog::TStatusDialog(TWindowsObject* parent, const char* resourceName, const TSession& session)
    : TDialog(parent, resourceName),
      inputNameText(nullptr),
      outputNameText(nullptr),
      formatText(nullptr),
      painter(kBarLeft, kBarTop, kBarBottom),
      session_(session) {
    new TButton(this, ID_DOIT);
    inputNameText = new TStatic(this, ID_INPUT_NAME, kNameTextLength);
    outputNameText = new TStatic(this, ID_OUTPUT_NAME, kNameTextLength);
    formatText = new TStatic(this, ID_DATA_FORMAT, kNameTextLength);
    job.progress = 0.0;
}

void TStatusDialog::ShowFileNames() {
    TDialog::SetupWindow();
    SetWindowText(inputNameText->HWindow, session_.inputPath.c_str());
    SetWindowText(outputNameText->HWindow, session_.outputPath.c_str());
}

void TStatusDialog::OnDoIt() {
    // One dialog carries one run.
    if (runStarted_ || HasEnded()) return;
    runStarted_ = true;
    RunJob(job, *this, RequestFrom(session_));
}

void TStatusDialog::OnCancel() { Cancel(); }

void TStatusDialog::Cancel() {
    if (!runStarted_) CloseWindow(IDCANCEL);
}

void TStatusDialog::PreparePainter() { painter.PreparePainter(HWindow); }

void TStatusDialog::DrawProgress(double progress) { painter.DrawProgress(progress); }

void TStatusDialog::ReleasePainter() { painter.ReleasePainter(HWindow); }

void TStatusDialog::ShowWarning(const char* text) {
    warningShown_ = true;
    MessageBox(HWindow, text, kWarningCaption, MB_ICONEXCLAMATION);
}

void TStatusDialog::ShowDataFormat(const std::string& line) { SetWindowText(formatText->HWindow, line.c_str()); }

// A run shows each of its failures before its close: one without a warning
// wrote its output.
void TStatusDialog::CloseView() { CloseWindow(warningShown_ ? IDCANCEL : IDOK); }
