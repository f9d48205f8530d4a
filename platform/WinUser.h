// Message boxes, window texts, icons and help, with their Windows names.
#pragma once

#include <string>

#include "WinDef.h"

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned HELP_INDEX = 3;
constexpr int SW_SHOWNORMAL = 1;

// A modal box over its owner with one OK button; returns IDOK once dismissed.
int MessageBox(HWND owner, const char* text, const char* caption, unsigned style);
// Gives the window the keyboard focus and asks the window manager to make it
// the active one; nothing for a window that is not shown.
void SetActiveWindow(HWND window);
// The static text shows paths: one line, a leading ellipsis when too long,
// the whole path as its tooltip.
void ShowPathEllipsis(HWND staticText);
// The new text shows at once, also while a handler keeps the event loop waiting.
void SetWindowText(HWND window, const char* text);
std::string GetWindowText(HWND window);
// Null when the module has no icon of that name or its file cannot be read.
HICON LoadIcon(HINSTANCE instance, const char* name);
// Opens the help file, found beside the program's resources, at its index,
// in the help viewer: a program of its own that outlives this one.
bool WinHelp(HWND window, const char* helpFile, unsigned command, unsigned long data);
