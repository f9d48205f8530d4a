#include "Controls.h"

#include <FL/Fl_Scrollbar.H>

#include <algorithm>
#include <cmath>

TControl::TControl(TWindowsObject* parent, int id) : TWindowsObject(parent), Id(id) {}

TStatic::TStatic(TWindowsObject* parent, int id, int textLen) : TControl(parent, id), TextLen(textLen) {}

void TStatic::SetText(const char* text) { SetWindowText(HWindow, text); }

std::string TStatic::GetText() const { return GetWindowText(HWindow); }

TButton::TButton(TWindowsObject* parent, int id) : TControl(parent, id) {}

TScrollBar::TScrollBar(TWindowsObject* parent, int id) : TControl(parent, id) {}

void TScrollBar::SetupWindow() { SetRange(0, 100); }

namespace {
Fl_Scrollbar* AsScrollbar(HWND widget) { return static_cast<Fl_Scrollbar*>(widget); }

// FLTK steps a shaft click by span * size / (1 - size), truncated, with the
// thumb's size kept as a float: for many pages (15 on 0..100) that falls
// one short. The size goes up by the fewest float steps that make it a
// whole page; the thumb grows by far less than a pixel.
void MakeShaftStepOnePage(Fl_Scrollbar& bar, int page) {
    double span = bar.maximum() - bar.minimum();
    if (span <= 0) return;
    float size = bar.slider_size();
    while (size < 1.0f && int(span * size / (1.0 - size)) < page) size = std::nextafter(size, 1.0f);
    bar.slider_size(size);
}
}  // namespace

void TScrollBar::ShowPosition(int position) {
    auto* bar = AsScrollbar(HWindow);
    if (!bar) return;
    bar->linesize(LineMagnitude);
    // A thumb one page long over a span of range plus page: a click in the
    // shaft then moves by exactly one page.
    bar->value(position, PageMagnitude, low_, high_ - low_ + PageMagnitude);
    MakeShaftStepOnePage(*bar, PageMagnitude);
}

void TScrollBar::SetRange(int low, int high) {
    low_ = low;
    high_ = std::max(low, high);
    ShowPosition(std::clamp(GetPosition(), low_, high_));
}

void TScrollBar::GetRange(int& low, int& high) const {
    low = low_;
    high = high_;
}

int TScrollBar::GetPosition() const {
    auto* bar = AsScrollbar(HWindow);
    return bar ? bar->value() : low_;
}

void TScrollBar::SetPosition(int position) {
    position = std::clamp(position, low_, high_);
    if (position != GetPosition()) ShowPosition(position);
}

void TScrollBar::ScrollRequest(TScrollRequest request, int thumbPosition) {
    int position = GetPosition();
    switch (request) {
        case SB_LINEUP: SetPosition(position - LineMagnitude); break;
        case SB_LINEDOWN: SetPosition(position + LineMagnitude); break;
        case SB_PAGEUP: SetPosition(position - PageMagnitude); break;
        case SB_PAGEDOWN: SetPosition(position + PageMagnitude); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: SetPosition(thumbPosition); break;
        case SB_TOP: SetPosition(low_); break;
        case SB_BOTTOM: SetPosition(high_); break;
        case SB_ENDSCROLL: break;
    }
}
