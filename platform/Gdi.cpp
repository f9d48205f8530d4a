// Device contexts that paint straight into an FLTK window: each drawing
// call makes the window current, draws, and flushes to the display. Their
// coordinates are those of the 1x layout, mapped to the display's pixels
// at its scale factor, as a mapping mode would: what is drawn at 2x is the
// 1x picture with each pixel made 2 x 2.
#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include "DisplayScale.h"
#include "WinGdi.h"

struct TGdiObject {
    enum Kind { Brush, Pen } kind;
    bool isNull = false;
    COLORREF color = 0;
    bool stock = false;
};

struct TDeviceContext {
    Fl_Window* window = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ pen = nullptr;
};

namespace {

int heldDeviceContexts = 0;
int heldBrushes = 0;

TGdiObject stockWhiteBrush{TGdiObject::Brush, false, RGB(255, 255, 255), true};
TGdiObject stockNullBrush{TGdiObject::Brush, true, 0, true};
TGdiObject stockBlackPen{TGdiObject::Pen, false, RGB(0, 0, 0), true};
TGdiObject stockNullPen{TGdiObject::Pen, true, 0, true};

Fl_Color ToFlColor(COLORREF c) { return fl_rgb_color(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Fills the pixels x..x+w-1, y..y+h-1 of the 1x layout.
void FillLogical(int x, int y, int w, int h) {
    int left = ScaledPixels(x), top = ScaledPixels(y);
    fl_rectf(left, top, ScaledPixels(x + w) - left, ScaledPixels(y + h) - top);
}

// The one-pixel outline of the 1x rectangle x..x+w-1, y..y+h-1.
void OutlineLogical(int x, int y, int w, int h) {
    FillLogical(x, y, w, 1);
    FillLogical(x, y + h - 1, w, 1);
    FillLogical(x, y, 1, h);
    FillLogical(x + w - 1, y, 1, h);
}

}  // namespace

int HeldDeviceContexts() { return heldDeviceContexts; }
int HeldBrushes() { return heldBrushes; }

HDC GetDC(HWND window) {
    if (!window) return nullptr;
    Fl_Window* target = window->as_window() ? window->as_window() : window->window();
    if (!target) return nullptr;
    ++heldDeviceContexts;
    return new TDeviceContext{target, &stockWhiteBrush, &stockBlackPen};
}

int ReleaseDC(HWND, HDC dc) {
    if (!dc) return 0;
    --heldDeviceContexts;
    delete dc;
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    ++heldBrushes;
    return new TGdiObject{TGdiObject::Brush, false, color, false};
}

HGDIOBJ GetStockObject(int object) {
    switch (object) {
        case WHITE_BRUSH: return &stockWhiteBrush;
        case NULL_BRUSH: return &stockNullBrush;
        case BLACK_PEN: return &stockBlackPen;
        case NULL_PEN: return &stockNullPen;
        default: return nullptr;
    }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    HGDIOBJ& slot = object->kind == TGdiObject::Brush ? dc->brush : dc->pen;
    HGDIOBJ previous = slot;
    slot = object;
    return previous;
}

bool DeleteObject(HGDIOBJ object) {
    if (!object || object->stock) return false;
    if (object->kind == TGdiObject::Brush) --heldBrushes;
    delete object;
    return true;
}

bool Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc || !dc->window || !dc->window->shown()) return false;
    dc->window->make_current();
    bool outlined = !dc->pen->isNull;
    // Without an outline the fill stops one pixel short, right and below.
    int inset = outlined ? 1 : 0;
    int fillW = right - left - (outlined ? 2 : 1);
    int fillH = bottom - top - (outlined ? 2 : 1);
    if (!dc->brush->isNull && fillW > 0 && fillH > 0) {
        fl_color(ToFlColor(dc->brush->color));
        FillLogical(left + inset, top + inset, fillW, fillH);
    }
    if (outlined && right - left > 0 && bottom - top > 0) {
        fl_color(ToFlColor(dc->pen->color));
        OutlineLogical(left, top, right - left, bottom - top);
    }
    Fl::flush();
    return true;
}
