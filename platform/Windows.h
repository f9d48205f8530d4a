// The Windows-named types and functions the program uses, on FLTK: the
// handles (WinDef.h), the window functions (WinUser.h) and the drawing
// functions (WinGdi.h). A device context draws straight into its window,
// without a repaint request.
#pragma once

#include "WinDef.h"
#include "WinGdi.h"
#include "WinUser.h"
