// The About box: name, version, credits and the icon; OK or Escape close it.
#pragma once

#include "Dialog.h"

class TAboutDialog : public TDialog {
public:
    TAboutDialog(TWindowsObject* parent, const char* resourceName);

    void SetupWindow() override;
    void OnOk();

    DECLARE_RESPONSE_TABLE(TAboutDialog);
};
