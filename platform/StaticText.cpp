#include "StaticText.h"

#include <FL/fl_draw.H>

TStaticText::TStaticText(int x, int y, int w, int h, Fl_Align align) : Fl_Box(FL_FLAT_BOX, x, y, w, h, nullptr) {
    this->align(align | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    labelfont(FL_HELVETICA);
    labelsize(kDialogFontSize);
    color(FL_WHITE);
    labelcolor(FL_BLACK);
}

void TStaticText::draw() {
    draw_box();
    if (!label()) return;
    fl_push_clip(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    fl_draw(label(), x(), y(), w(), h(), align(), nullptr, 0);
    fl_pop_clip();
}
