// The application object: makes the main window.
#pragma once

#include "Application.h"

class TEqualizerApp : public TApplication {
public:
    TEqualizerApp(const char* name, HINSTANCE instance, HINSTANCE prevInstance, LPSTR cmdLine, int cmdShow)
        : TApplication(name, instance, prevInstance, cmdLine, cmdShow) {}

protected:
    void InitMainWindow() override;
};
