/*
 * Draws a bar that grows from a fixed left edge, using a device context held from PreparePainter
 * to ReleasePainter; DrawProgress is valid only between the two.
 */
#include "ProgressPainter.h"

#include <algorithm>

TProgressPainter::TProgressPainter(std::int16_t left, std::int16_t top, std::int16_t bottom)
    : barLeft(left), barTop(top), barBottom(bottom) {}

void TProgressPainter::PreparePainter(HWND dialogWindow) {
    barDC = GetDC(dialogWindow);
    barBrush = CreateSolidBrush(kBarColor);
    prevBrush = SelectObject(barDC, barBrush);
    prevPen = SelectObject(barDC, GetStockObject(NULL_PEN));
    // Makes the first step of a run draw even if it ends where the last run did.
    painted = false;
}

void TProgressPainter::DrawProgress(double progress) {
    // Inputs whose data is not a whole number of blocks end above 100 %;
    // the bar still ends at its frame.
    double shown = std::min(progress, kLargestDrawnPercent);
    // The fraction is cut off: with barLeft 10, 25 % gives 10 + 117.5 = 127.5, so the right edge
    // is 127.
    double x = barLeft + shown * kPixelsPerPercent;
    auto right = static_cast<std::int16_t>(static_cast<int>(x));
    if (painted && right == paintedRight) return;
    Rectangle(barDC, barLeft, barTop, right, barBottom);
    paintedRight = right;
    painted = true;
}

void TProgressPainter::ReleasePainter(HWND dialogWindow) {
    // The old pen and brush go back first, since a brush must not be deleted while selected.
    SelectObject(barDC, prevPen);
    SelectObject(barDC, prevBrush);
    DeleteObject(barBrush);
    ReleaseDC(dialogWindow, barDC);
    barDC = nullptr;
    barBrush = nullptr;
    prevBrush = nullptr;
    prevPen = nullptr;
}
