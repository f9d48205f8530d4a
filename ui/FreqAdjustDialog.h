// "Set Frequency Adjustment": nine sliders for the band levels, kept in
// BandLevels only by OK.
#pragma once

#include "Dialog.h"
#include "ProgramState.h"

class TFreqAdjustDialog : public TDialog {
public:
    TFreqAdjustDialog(TWindowsObject* parent, const char* resourceName);

    void SetupWindow() override { ShowBandLevels(); }
    void ShowBandLevels();
    void OnFlat();
    void OnOk();
    void OnCancel();
    // A slider's notices need no answer.
    void OnSlider() {}

    TScrollBar* sliders[kBandCount];

    DECLARE_RESPONSE_TABLE(TFreqAdjustDialog);
};
