#include "UiDialogs.h"

#include "Dialog.h"

// The templates alone, until the dialogs have their own classes.
TDialog* MakeFreqAdjustDialog(TWindowsObject* parent) { return new TDialog(parent, "DIALOG_FADJ"); }

TDialog* MakeStatusDialog(TWindowsObject* parent) { return new TDialog(parent, "DIALOG_STATUS"); }
