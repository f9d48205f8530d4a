// The display's scale factor. FLTK 1.3 scales nothing by itself, so the
// layer lays out and draws at the factor: every length of the 1x layout (a
// dialog unit is 2 pixels there) is multiplied by it. The factor goes in
// half steps, from 1 to 4, so that a dialog unit stays a whole number of
// pixels and every control's rectangle is exactly the factor times.
#pragma once

// The factor, in halves (2 is 1x, 3 is 1.5x, 4 is 2x), as FLTK 1.4 finds
// it: Xft.dpi of the X resources over 96, times FLTK_SCALING_FACTOR. A
// value that is no positive number counts as 1; the product is rounded to
// the nearest half (a quarter rounds up) and kept within 1 to 4.
int ScaleHalvesFromSettings(const char* scalingFactor, const char* xResources);

// The program's factor in halves: read from the environment and the
// display's resources the first time it is asked, unless set before.
int DisplayScaleHalves();
void SetDisplayScaleHalves(int halves);
double DisplayScaleFactor();

// A place or length of the 1x layout in pixels of the display:
// floor(pixels x factor), so that the edges of neighbouring pixels meet.
int ScaledPixels(int pixels);
// A font's pixel size at the factor, to the nearest pixel.
int ScaledFontSize(int size);
// The width to give FLTK's line style for a 1x line of one pixel: 0 (FLTK's
// own thin line, as at 1x) while that is still one pixel.
int ScaledLineWidth();
