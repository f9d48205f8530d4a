// The run's two dialogs, made for the main window's commands.
#pragma once

class TDialog;
class TWindowsObject;

TDialog* MakeFreqAdjustDialog(TWindowsObject* parent);
TDialog* MakeStatusDialog(TWindowsObject* parent);
