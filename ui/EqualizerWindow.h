// The main window: the menu bar and its seven commands; the client area
// stays empty.
#pragma once

#include "Window.h"

class TEqualizerWindow : public TWindow {
public:
    TEqualizerWindow(TWindowsObject* parent, const char* title);

    void GetWindowClass(TWindowClass& windowClass) override;
    const char* GetClassName() override;

    void OnHelp();
    void OnAbout();
    void OnAdjust();
    void OnApply();
    void OnInFile();
    void OnOutFile();

private:
    void ChooseFile(int dialogId, std::string& path);

    DECLARE_RESPONSE_TABLE(TEqualizerWindow);
};
