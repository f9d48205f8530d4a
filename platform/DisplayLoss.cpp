#include "DisplayLoss.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

void (*displayLost)() = nullptr;
XIOErrorHandler before = nullptr;

// Xlib ends the process when this returns; FLTK's own handler says why.
int OnIOError(Display* display) {
    if (displayLost) displayLost();
    if (before) return before(display);
    _exit(1);
}

}  // namespace

void OnDisplayLost(void (*hook)()) {
    displayLost = hook;
    // FLTK sets its handler as it opens the display: this one goes after it.
    fl_open_display();
    before = XSetIOErrorHandler(OnIOError);
}
