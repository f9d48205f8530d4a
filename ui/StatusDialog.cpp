#include "StatusDialog.h"

#include "CommandIds.h"
#include "DefaultThreads.h"

namespace {
constexpr int kNameTextLength = 80;

std::int16_t Px(int dialogUnits) { return std::int16_t(dialogUnits * kDialogUnitPixels); }

// The bar fills the template's lowest black frame (the upper one frames the
// file names): one pixel inside its left and top lines, down onto its bottom
// line. Without such a frame the bar has no height and never shows.
TProgressPainter PainterInBarFrame(const TDialogTemplate& layout) {
    const TControlTemplate* frame = nullptr;
    for (const TControlTemplate& control : layout.controls)
        if (control.kind == TControlKind::BlackFrame && (!frame || control.y > frame->y)) frame = &control;
    if (!frame) return TProgressPainter(0, 0, 0);
    return TProgressPainter(Px(frame->x) + 1, Px(frame->y) + 1, Px(frame->y + frame->height));
}

// A file dialog that was cancelled leaves its pattern ("*.wav") as the name:
// that names no file to create. Only the last part of the path counts.
bool IsFileDialogPattern(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.find_first_of("*?", nameStart) != std::string::npos;
}

TJobRequest RequestFrom(const TSession& session) {
    return TJobRequest{.inputPath = session.inputPath,
                       .outputPath = session.outputPath,
                       .outputNameRefused = IsFileDialogPattern(session.outputPath),
                       .levels = session.levels,
                       .threads = DefaultFilterThreads()};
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
      // Placed in its frame by the set-up step.
      painter(0, 0, 0),
      session_(session) {
    new TButton(this, ID_DOIT);
    inputNameText = new TStatic(this, ID_INPUT_NAME, kNameTextLength);
    outputNameText = new TStatic(this, ID_OUTPUT_NAME, kNameTextLength);
    formatText = new TStatic(this, ID_DATA_FORMAT, kNameTextLength);
}

void TStatusDialog::SetupWindow() {
    ShowFileNames();
    if (const TDialogTemplate* layout = Template()) painter = PainterInBarFrame(*layout);
}

void TStatusDialog::ShowFileNames() {
    TDialog::SetupWindow();
    // Long paths show their ends: two names alike in front stay apart.
    ShowPathEllipsis(inputNameText->HWindow);
    ShowPathEllipsis(outputNameText->HWindow);
    SetWindowText(inputNameText->HWindow, session_.inputPath.c_str());
    SetWindowText(outputNameText->HWindow, session_.outputPath.c_str());
}

void TStatusDialog::OnDoIt() {
    // One dialog carries one run.
    if (runStarted_ || HasEnded()) return;
    runStarted_ = true;
    RunJob(*this, RequestFrom(session_));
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
