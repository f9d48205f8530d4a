// The application object: owns the session and makes the main window.
#pragma once

#include "Application.h"
#include "Session.h"

class TEqualizerApp : public TApplication {
public:
    TEqualizerApp(const char* name, HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow)
        : TApplication(name, instance, prevInstance, cmdLine, cmdShow) {}

    TSession session;

protected:
    void InitMainWindow() override;
};
