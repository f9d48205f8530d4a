/*
 * Makes the main window on the application's own session, passed by reference.
 */
#include "EqualizerApp.h"

#include "EqualizerWindow.h"

void TEqualizerApp::InitMainWindow() { MainWindow = new TEqualizerWindow(nullptr, Name.c_str(), session); }
