#include "DisplayLoss.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

void (*displayLost)() = nullptr;

// The process ends here, at once: exit() would run other code that may
// wait on the display (its lock is held while Xlib reports the loss) with
// the run's threads still alive.
int OnIOError(Display*) {
    if (displayLost) displayLost();
    static const char kWhy[] = "X I/O error: the display is lost\n";
    ssize_t ignored = write(STDERR_FILENO, kWhy, sizeof kWhy - 1);
    (void)ignored;
    _exit(1);
}

}  // namespace

void OnDisplayLost(void (*hook)()) {
    displayLost = hook;
    // FLTK sets its handler as it opens the display: this one goes after it.
    fl_open_display();
    XSetIOErrorHandler(OnIOError);
}
