// A text that shows its characters as they are: no '&' mnemonic and no '@'
// symbol, since file names may hold either. Clipped to its box.
#pragma once

#include <FL/Fl_Box.H>

class TStaticText : public Fl_Box {
public:
    TStaticText(int x, int y, int w, int h, Fl_Align align);

protected:
    void draw() override;
};

constexpr int kDialogFontSize = 13;
