// "Set Frequency Adjustment": nine sliders for the session's band levels,
// kept in the session only by OK.
#pragma once

#include "Dialog.h"
#include "Session.h"

class TFreqAdjustDialog : public TDialog {
public:
    TFreqAdjustDialog(TWindowsObject* parent, const char* resourceName, TSession& session);

    void SetupWindow() override { ShowBandLevels(); }
    void ShowBandLevels();
    void OnFlat();
    void OnOk();
    void OnCancel();
    // A slider's notices need no answer.
    void OnSlider() {}

    TScrollBar* sliders[kBandCount];

private:
    TSession& session_;

    DECLARE_RESPONSE_TABLE(TFreqAdjustDialog);
};
