#include "Application.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "Dialog.h"
#include "Window.h"

namespace {
TApplication* currentApplication = nullptr;
}

TApplication::TApplication(const char* name, HINSTANCE instance, HINSTANCE, LPSTR, int cmdShow)
    : Name(name), hInstance(instance), nCmdShow(cmdShow) {
    currentApplication = this;
}

TApplication::~TApplication() {
    delete MainWindow;
    if (currentApplication == this) currentApplication = nullptr;
}

TApplication* TApplication::Current() { return currentApplication; }

void TApplication::InitMainWindow() { MainWindow = new TWindow(nullptr, Name.c_str()); }

int TApplication::Run() {
    InitMainWindow();
    if (!MainWindow || !MainWindow->Create(hInstance)) {
        MessageBox(nullptr, "The main window cannot be created", Name.c_str(), MB_ICONEXCLAMATION);
        return ExitStatus = 1;
    }
    MainWindow->Show(nCmdShow);
    while (!quit_) Fl::wait();
    // Windows the program opened beside the main one (help) end with it.
    while (Fl_Window* left = Fl::first_window()) left->hide();
    return ExitStatus;
}

int TApplication::ExecDialog(std::unique_ptr<TDialog> dialog) {
    if (!dialog->Create(hInstance)) {
        // A template short of a control the code binds: the program cannot work.
        bool broken = !dialog->TemplateError().empty();
        std::string message =
            broken ? dialog->TemplateError() : "The dialog " + dialog->ResourceName() + " cannot be created";
        MessageBox(MainWindow ? MainWindow->HWindow : nullptr, message.c_str(), Name.c_str(), MB_ICONEXCLAMATION);
        if (broken) PostQuitMessage(1);
        return -1;
    }
    dialog->SetupWindow();
    dialog->Window()->show();
    while (!dialog->HasEnded()) Fl::wait();
    dialog->Window()->hide();
    // The focus goes back to the owner: nothing else gives it.
    HWND owner = dialog->Parent && dialog->Parent->HWindow ? dialog->Parent->HWindow : nullptr;
    if (!owner && MainWindow) owner = MainWindow->HWindow;
    SetActiveWindow(owner);
    return dialog->ReturnValue();
}

void TApplication::CloseMainWindow() {
    if (!MainWindow || !MainWindow->CanClose()) return;
    MainWindow->Destroy();
    PostQuitMessage(0);
}

void TApplication::PostQuitMessage(int status) {
    ExitStatus = status;
    quit_ = true;
}
