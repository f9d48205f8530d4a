/*
 * Answers the menu commands through a response table, mostly by making a dialog and handing it to
 * the application to run. The file commands, the adjustment dialog and the status dialog share one
 * session, so names and levels set by one command are there for the next. CmExit is not declared
 * in this class; it comes from a base class.
 */
#include "EqualizerWindow.h"

#include <memory>

#include "AboutDialog.h"
#include "Application.h"
#include "CommandIds.h"
#include "FileDialog.h"
#include "FreqAdjustDialog.h"
#include "StatusDialog.h"

namespace {
constexpr const char* kFilePattern = "*.wav";
constexpr const char* kHelpFile = "TAVRO2.HLP";
}  // namespace

DEFINE_RESPONSE_TABLE(TEqualizerWindow, TWindow)
    {CM_EXIT, &TEqualizerWindow::CmExit},
    {CM_HELP, &TEqualizerWindow::OnHelp},
    {CM_ABOUT, &TEqualizerWindow::OnAbout},
    {CM_ADJUST, &TEqualizerWindow::OnAdjust},
    {CM_APPLY, &TEqualizerWindow::OnApply},
    {CM_INFILE, &TEqualizerWindow::OnInFile},
    {CM_OUTFILE, &TEqualizerWindow::OnOutFile},
END_RESPONSE_TABLE;

// The window keeps only a reference, so the session must outlive it.
TEqualizerWindow::TEqualizerWindow(TWindowsObject* parent, const char* title, TSession& session)
    : TWindow(parent, title), session_(session) {
    AssignMenu("COMMANDS");
}

void TEqualizerWindow::GetWindowClass(TWindowClass& windowClass) {
    // The base class fills in the structure first; called after the next line, it could overwrite
    // the icon.
    TWindow::GetWindowClass(windowClass);
    windowClass.icon = LoadIcon(TApplication::Current()->hInstance, "TAVROICON");
}

const char* TEqualizerWindow::GetClassName() { return "Tavrol"; }

void TEqualizerWindow::OnHelp() { WinHelp(HWindow, kHelpFile, HELP_INDEX, 0); }

void TEqualizerWindow::OnAbout() {
    TApplication::Current()->ExecDialog(std::make_unique<TAboutDialog>(this, "DIALOG_ABOUT"));
}

void TEqualizerWindow::OnAdjust() {
    TApplication::Current()->ExecDialog(std::make_unique<TFreqAdjustDialog>(this, "DIALOG_FADJ", session_));
}

void TEqualizerWindow::OnApply() {
    TApplication::Current()->ExecDialog(std::make_unique<TStatusDialog>(this, "DIALOG_STATUS", session_));
}

void TEqualizerWindow::ChooseFile(int dialogId, std::string& path) {
    // path is the session's own string, so the pattern takes the place of any name chosen before.
    path = kFilePattern;
    TApplication::Current()->ExecDialog(std::make_unique<TFileDialog>(this, dialogId, path));
}

void TEqualizerWindow::OnInFile() { ChooseFile(SD_FILEOPEN, session_.inputPath); }

void TEqualizerWindow::OnOutFile() { ChooseFile(SD_FILESAVE, session_.outputPath); }
