// The application object: owns the session and makes the main window.
#pragma once

#include "Application.h"
#include "Session.h"

class TEqualizerApp : public TApplication {
public:
    TEqualizerApp(const char* name, HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow)
        : TApplication(name, instance, prevInstance, cmdLine, cmdShow) {
        // A file name given on the command line (as a desktop passes it) is
        // the In-File name to start with.
        if (cmdLine && *cmdLine) session.inputPath = cmdLine;
    }

    TSession session;

protected:
    void InitMainWindow() override;
};
