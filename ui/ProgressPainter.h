// Paints the status dialog's progress bar straight into its window while a
// run keeps the event loop waiting. Its pixels are those of the 1x layout:
// the device context maps them to the display's scale factor.
#pragma once

#include <cstdint>

#include "Windows.h"

constexpr double kPixelsPerPercent = 4.7;
constexpr COLORREF kBarColor = 0x00FF0000;  // 0x00bbggrr: pure blue
// The bar stops at the right line of its frame.
constexpr double kLargestDrawnPercent = 100.0;

class TProgressPainter {
public:
    TProgressPainter(std::int16_t left, std::int16_t top, std::int16_t bottom);

    void PreparePainter(HWND dialogWindow);
    void DrawProgress(double progress);
    void ReleasePainter(HWND dialogWindow);

    std::int16_t barLeft;
    std::int16_t barTop;
    std::int16_t barBottom;
    HDC barDC = nullptr;
    HBRUSH barBrush = nullptr;
    HGDIOBJ prevBrush = nullptr;
    HGDIOBJ prevPen = nullptr;
    // The right edge painted last: a step that ends there adds no pixel, and
    // long inputs take millions of steps.
    std::int16_t paintedRight = 0;
    bool painted = false;
};
