#include "ModalWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

#include "ActivateWindow.h"

namespace {

// The fields of _MOTIF_WM_HINTS: flags, functions, decorations, input
// mode, status.
constexpr int kMotifHintFields = 5;
constexpr long kMotifHasFunctions = 1;
constexpr long kMotifHasDecorations = 2;
constexpr long kMotifMove = 4;
constexpr long kMotifClose = 32;

// FLTK's own hints keep their decorations (none for a frameless window);
// the functions become moving and closing alone.
void OfferMoveAndCloseOnly(Fl_Window& window) {
    Atom hints = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    long fields[kMotifHintFields] = {kMotifHasFunctions, kMotifMove | kMotifClose, 1, 0, 0};
    if (!window.border()) {
        fields[0] |= kMotifHasDecorations;
        fields[2] = 0;
    }
    XChangeProperty(fl_display, fl_xid(&window), hints, hints, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(fields), kMotifHintFields);
}

// The windows waiting for their map, by X id: a window gone before it
// mapped is dropped at the next map.
std::vector<::Window>& AwaitingMap() {
    static std::vector<::Window> windows;
    return windows;
}

int ActivateOnMap(void* event, void*) {
    const auto* xevent = static_cast<const XEvent*>(event);
    if (xevent->type != MapNotify) return 0;
    auto& awaiting = AwaitingMap();
    ::Window mapped = xevent->xmap.window;
    bool awaited = std::find(awaiting.begin(), awaiting.end(), mapped) != awaiting.end();
    std::erase_if(awaiting, [&](::Window xid) { return xid == mapped || !fl_find(xid); });
    if (Fl_Window* window = awaited ? fl_find(mapped) : nullptr) RequestActiveWindow(*window);
    return 0;
}

}  // namespace

void ActivateWhenMapped(Fl_Window& window) {
    if (!window.shown()) return;
    static bool installed = false;
    if (!installed) Fl::add_system_handler(ActivateOnMap, nullptr);
    installed = true;
    AwaitingMap().push_back(fl_xid(&window));
}

TModalWindowShowing::TModalWindowShowing(Fl_Window& window) : window_(window) {
    fl_open_display();
    XGrabServer(fl_display);
}

TModalWindowShowing::~TModalWindowShowing() {
    if (window_.shown()) {
        OfferMoveAndCloseOnly(window_);
        ActivateWhenMapped(window_);
    }
    XUngrabServer(fl_display);
    XFlush(fl_display);
}
