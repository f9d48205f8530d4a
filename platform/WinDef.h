// The Windows-named handle and value types, on FLTK: window handles are
// FLTK widgets, modules our resource modules, device contexts our own.
#pragma once

#include <cstdint>

class Fl_Widget;
class Fl_RGB_Image;
struct TModule;
struct TDeviceContext;
struct TGdiObject;

using HWND = Fl_Widget*;
using HINSTANCE = TModule*;
using HICON = const Fl_RGB_Image*;
using HDC = TDeviceContext*;
using HGDIOBJ = TGdiObject*;
using HBRUSH = HGDIOBJ;
using HPEN = HGDIOBJ;
using LPSTR = char*;
using COLORREF = std::uint32_t;
