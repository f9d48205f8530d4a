// The application: its main window, the message loop and the modal
// execution of dialogs.
#pragma once

#include <memory>
#include <string>

#include "Windows.h"

class TWindow;
class TDialog;

class TApplication {
public:
    TApplication(const char* name, HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow);
    virtual ~TApplication();

    // Creates the main window and runs the loop until the main window is
    // gone; returns ExitStatus. A window that cannot be created is reported in
    // a box captioned with the name, and Run returns non-zero.
    int Run();
    // Creates the dialog's window, disables the rest of the program, runs
    // until the dialog ends, destroys the object and returns its code. A
    // template short of a control the dialog binds is reported in a box, and
    // the loop ends with status 1.
    int ExecDialog(std::unique_ptr<TDialog> dialog);
    // Closes the main window if it and its children agree; ends the loop.
    void CloseMainWindow();
    void PostQuitMessage(int status);

    static TApplication* Current();

    std::string Name;
    HINSTANCE hInstance;
    int nCmdShow;
    int ExitStatus = 0;
    TWindow* MainWindow = nullptr;

protected:
    // Hook: sets MainWindow.
    virtual void InitMainWindow();

private:
    bool quit_ = false;
};
