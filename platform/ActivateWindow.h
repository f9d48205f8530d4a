// Asks the window manager to make a shown window the active one, and gives
// it the keyboard focus, which is all there is without a window manager.
// Shared by the program and its help viewer.
#pragma once

#include <FL/Fl_Window.H>
#include <FL/x.H>

inline void RequestActiveWindow(Fl_Window& window) {
    ::Window xid = fl_xid(&window);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid;
    request.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1;  // from an application
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    XFlush(fl_display);
}
