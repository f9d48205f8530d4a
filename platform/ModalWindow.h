// The keyboard focus and the frame of the program's shown windows,
// whatever the window manager. A window asks for the focus once the server
// has mapped it: without a window manager nothing else gives it, and a
// request before the map would fail. A modal window (a dialog, a message
// box) offers moving and closing only: minimized, it would take its owner
// along, with no taskbar to bring either back. A window manager that
// offers it regardless (openbox) has it undone at once: while a modal
// window shows, the program's windows that turn iconic are mapped again,
// the modal ones on top and the top one with the focus. A second
// connection watches, so that this holds also while a run keeps the
// program from its events.
#pragma once

class Fl_Window;

// Held around a modal window's first show(): the server waits meanwhile,
// so that a window manager reads the frame's hints once they are complete
// (it reads them once, as it takes the window on).
class TModalWindowShowing {
public:
    explicit TModalWindowShowing(Fl_Window& window);
    ~TModalWindowShowing();
    TModalWindowShowing(const TModalWindowShowing&) = delete;
    TModalWindowShowing& operator=(const TModalWindowShowing&) = delete;

private:
    Fl_Window& window_;
};

// Call right after the window's show().
void ActivateWhenMapped(Fl_Window& window);

// Call before a modal window's own hide(), so that nothing brings it back.
void ForgetModalWindow(Fl_Window& window);
