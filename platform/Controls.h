// Control objects of a dialog, bound by id to the controls its template
// creates; they attach when the dialog's set-up step runs.
#pragma once

#include <string>

#include "WindowsObject.h"

class TControl : public TWindowsObject {
public:
    TControl(TWindowsObject* parent, int id);

    // Runs once the control exists, as part of its dialog's set-up step.
    virtual void SetupWindow() {}
    void Attach(HWND widget) { HWindow = widget; }

    const int Id;
};

class TStatic : public TControl {
public:
    TStatic(TWindowsObject* parent, int id, int textLen);

    void SetText(const char* text);
    std::string GetText() const;

    const int TextLen;
};

class TButton : public TControl {
public:
    TButton(TWindowsObject* parent, int id);
};

// Scroll requests, as the control reports them.
enum TScrollRequest {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_TOP = 6,
    SB_BOTTOM = 7,
    SB_ENDSCROLL = 8,
};

// A vertical scroll bar whose minimum is at the top. Every position is
// clamped to the range; the control redraws only when its position changes.
class TScrollBar : public TControl {
public:
    TScrollBar(TWindowsObject* parent, int id);

    // The range becomes 0..100.
    void SetupWindow() override;
    void SetRange(int low, int high);
    void GetRange(int& low, int& high) const;
    int GetPosition() const;
    void SetPosition(int position);
    // The new position for a request; thumb requests take thumbPosition.
    void ScrollRequest(TScrollRequest request, int thumbPosition = 0);

    int LineMagnitude = 1;
    int PageMagnitude = 10;

private:
    void ShowPosition(int position);
    int low_ = 0;
    int high_ = 100;
};
