// A text that shows its characters as they are: no '&' mnemonic and no '@'
// symbol, since file names may hold either. Clipped to its box; a path
// that does not fit shows its end after an ellipsis.
#pragma once

#include <FL/Fl_Box.H>

#include <string>

class TStaticText : public Fl_Box {
public:
    TStaticText(int x, int y, int w, int h, Fl_Align align);

    // One line; when the text is too wide, "…" and as much of its end as
    // fits, the file name mattering most. The whole text is the tooltip.
    bool pathEllipsis = false;
    // The text as drawn in the box's width.
    std::string ShownText() const;

protected:
    void draw() override;
};

constexpr int kDialogFontSize = 13;
