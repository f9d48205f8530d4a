// The Windows-named handles and functions the program uses, on FLTK.
// Window handles are FLTK widgets; a device context draws straight into its
// window, without a repaint request.
#pragma once

#include <cstdint>
#include <string>

class Fl_Widget;
class Fl_RGB_Image;
struct TModule;
struct TDeviceContext;
struct TGdiObject;

using HWND = Fl_Widget*;
using HINSTANCE = TModule*;
using HICON = const Fl_RGB_Image*;
using HDC = TDeviceContext*;
using HGDIOBJ = TGdiObject*;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using LPSTR = char*;
using COLORREF = std::uint32_t;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr unsigned MB_OK = 0x00;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned HELP_INDEX = 3;
constexpr int WHITE_BRUSH = 0;
constexpr int NULL_BRUSH = 5;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SW_SHOWNORMAL = 1;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

// A modal box over its owner with one OK button; returns IDOK once dismissed.
int MessageBox(HWND owner, const char* text, const char* caption, unsigned style);
// The new text shows at once, also while a handler keeps the event loop waiting.
void SetWindowText(HWND window, const char* text);
std::string GetWindowText(HWND window);
// Null when the module has no icon of that name or its file cannot be read.
HICON LoadIcon(HINSTANCE instance, const char* name);
// Opens the help file, found beside the program's resources, at its index,
// in the help viewer: a program of its own that outlives this one.
bool WinHelp(HWND window, const char* helpFile, unsigned command, unsigned long data);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int object);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Outlined with the selected pen and filled with the selected brush; with
// the null pen the fill covers columns left..right-2 and rows top..bottom-2.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool DeleteObject(HGDIOBJ object);

// What is held at the moment: device contexts not released, brushes not deleted.
int HeldDeviceContexts();
int HeldBrushes();
