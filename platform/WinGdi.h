// Device contexts, brushes, pens and rectangles, with their Windows names.
#pragma once

#include "WinDef.h"

constexpr int WHITE_BRUSH = 0;
constexpr int NULL_BRUSH = 5;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;

constexpr COLORREF RGB(int r, int g, int b) {
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}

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
