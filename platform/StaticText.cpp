/*
 * Measures and draws one label in the dialog font, clipped to the box. With pathEllipsis set,
 * drawing goes through ShownText; otherwise FLTK gets the whole label and the widget's own
 * alignment. Both calls pass 0 as the last argument, which turns '@' symbols off.
 */
#include "StaticText.h"

#include <FL/fl_draw.H>
#include <FL/fl_utf8.h>

#include <algorithm>

TStaticText::TStaticText(int x, int y, int w, int h, Fl_Align align) : Fl_Box(FL_FLAT_BOX, x, y, w, h, nullptr) {
    this->align(align | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    labelfont(FL_HELVETICA);
    labelsize(kDialogFontSize);
    color(FL_WHITE);
    labelcolor(FL_BLACK);
}

namespace {
constexpr const char* kEllipsis = "\xE2\x80\xA6";
}  // namespace

std::string TStaticText::ShownText() const {
    std::string text = label() ? label() : "";
    if (!pathEllipsis) return text;
    // fl_width measures in the current font, so the label's own must be set first.
    fl_font(labelfont(), labelsize());
    if (fl_width(text.c_str()) <= w()) return text;
    // Drop whole characters from the front until the rest fits.
    const char* rest = text.c_str();
    const char* end = rest + text.size();
    while (*rest) {
        int length = fl_utf8len1(*rest);
        // Capped at the bytes left, so a character cut short cannot carry rest past the
        // terminator.
        rest += length > 0 ? std::min<int>(length, int(end - rest)) : 1;
        std::string shown = std::string(kEllipsis) + rest;
        if (fl_width(shown.c_str()) <= w()) return shown;
    }
    return kEllipsis;
}

void TStaticText::draw() {
    draw_box();
    if (!label()) return;
    fl_push_clip(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    if (pathEllipsis) fl_draw(ShownText().c_str(), x(), y(), w(), h(), Fl_Align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE), nullptr, 0);
    else fl_draw(label(), x(), y(), w(), h(), align(), nullptr, 0);
    fl_pop_clip();
}
