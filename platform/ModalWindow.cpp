#include "ModalWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>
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

// While modal windows show, the program's windows that a window manager
// iconifies are mapped again (an iconic window mapped is a normal one
// again), owners first and the modal ones over them; the top one then gets
// the focus back. The watch has a connection of its own, so that it works
// also while a run keeps the program away from its events; it sees the
// windows by X id only, and a window the program hides itself is forgotten
// first.
class TIconifyUndoer {
public:
    static TIconifyUndoer& Instance() {
        static TIconifyUndoer undoer;
        return undoer;
    }

    // After the modal window's first show, with the server free again.
    void TakeOn(Fl_Window& modal) {
        std::unique_lock lock(mutex_);
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
            if (window != &modal && window->visible() && !Kept(*window)) kept_.push_back({window, fl_xid(window), false});
        kept_.push_back({&modal, fl_xid(&modal), true});
        if (!watcher_.joinable() && OpenOwnDisplay()) watcher_ = std::jthread([this](std::stop_token stop) { Watch(stop); });
    }

    void Forget(Fl_Window& window) {
        std::unique_lock lock(mutex_);
        std::erase_if(kept_, [&](const TKeptWindow& kept) { return kept.window == &window; });
        if (std::any_of(kept_.begin(), kept_.end(), [](const TKeptWindow& kept) { return kept.modal; })) return;
        kept_.clear();
        lock.unlock();
        if (!watcher_.joinable()) return;
        watcher_.request_stop();
        watcher_.join();
        XCloseDisplay(display_);
        display_ = nullptr;
    }

private:
    struct TKeptWindow {
        Fl_Window* window;  // compared, never used by the watch
        ::Window xid;
        bool modal;
    };

    bool Kept(const Fl_Window& window) const {
        return std::any_of(kept_.begin(), kept_.end(), [&](const TKeptWindow& kept) { return kept.window == &window; });
    }

    bool OpenOwnDisplay() {
        display_ = XOpenDisplay(XDisplayString(fl_display));
        if (!display_) return false;
        wmState_ = XInternAtom(display_, "WM_STATE", False);
        activeWindow_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        static bool handlerInstalled = false;
        if (!handlerInstalled) outerErrorHandler_ = XSetErrorHandler(IgnoreOwnDisplayErrors);
        handlerInstalled = true;
        ownDisplay_ = display_;
        return true;
    }

    // A window gone between a look and a request is no failure of the
    // program's own connection.
    static int IgnoreOwnDisplayErrors(Display* display, XErrorEvent* error) {
        if (display == ownDisplay_) return 0;
        return outerErrorHandler_ ? outerErrorHandler_(display, error) : 0;
    }

    void Watch(std::stop_token stop) {
        constexpr auto kLookEvery = std::chrono::milliseconds(100);
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (std::any_of(kept_.begin(), kept_.end(), [&](const TKeptWindow& kept) { return IsIconic(kept.xid); }))
                Restore(lock, stop);
            wake_.wait_for(lock, stop, kLookEvery, [] { return false; });
        }
    }

    bool IsIconic(::Window xid) {
        constexpr long kIconicState = 3;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool iconic = XGetWindowProperty(display_, xid, wmState_, 0, 1, False, wmState_, &type, &format, &count, &after,
                                         &data) == Success &&
                      data && format == 32 && count == 1 && *reinterpret_cast<long*>(data) == kIconicState;
        if (data) XFree(data);
        return iconic;
    }

    void Restore(std::unique_lock<std::mutex>& lock, const std::stop_token& stop) {
        for (const TKeptWindow& kept : kept_)
            if (!kept.modal && IsIconic(kept.xid)) XMapRaised(display_, kept.xid);
        for (const TKeptWindow& kept : kept_)
            if (kept.modal) XMapRaised(display_, kept.xid);
        XFlush(display_);
        auto top = std::find_if(kept_.rbegin(), kept_.rend(), [](const TKeptWindow& kept) { return kept.modal; });
        ::Window topXid = top->xid;
        lock.unlock();
        bool viewable = AwaitViewable(topXid, stop);
        lock.lock();
        bool stillShown = std::any_of(kept_.begin(), kept_.end(), [&](const TKeptWindow& kept) { return kept.xid == topXid; });
        if (viewable && stillShown) Activate(topXid);
    }

    bool AwaitViewable(::Window xid, const std::stop_token& stop) {
        constexpr int kLooks = 50;
        for (int look = 0; look < kLooks && !stop.stop_requested(); ++look) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, xid, &attributes) && attributes.map_state == IsViewable) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void Activate(::Window xid) {
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = xid;
        request.xclient.message_type = activeWindow_;
        request.xclient.format = 32;
        request.xclient.data.l[0] = 1;  // from an application
        request.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &request);
        XSetInputFocus(display_, xid, RevertToParent, CurrentTime);
        XFlush(display_);
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::vector<TKeptWindow> kept_;
    Display* display_ = nullptr;
    Atom wmState_ = None, activeWindow_ = None;
    std::jthread watcher_;
    static inline Display* ownDisplay_ = nullptr;
    static inline XErrorHandler outerErrorHandler_ = nullptr;
};

}  // namespace

void ForgetModalWindow(Fl_Window& window) { TIconifyUndoer::Instance().Forget(window); }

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
    if (window_.shown()) TIconifyUndoer::Instance().TakeOn(window_);
}
