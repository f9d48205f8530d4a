// The main window: the menu bar and its seven commands; the client area
// stays empty. The file commands write the session's names.
#pragma once

#include "Session.h"
#include "Window.h"

class TEqualizerWindow : public TWindow {
public:
    TEqualizerWindow(TWindowsObject* parent, const char* title, TSession& session);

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

    TSession& session_;

    DECLARE_RESPONSE_TABLE(TEqualizerWindow);
};
