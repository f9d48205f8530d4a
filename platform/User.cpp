// Message boxes, window texts, icons and help.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/Fl_XPM_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "ActivateWindow.h"
#include "Application.h"
#include "DisplayScale.h"
#include "HelpViewer.h"
#include "ModalWindow.h"
#include "Module.h"
#include "Window.h"
#include "StaticText.h"
#include "WinUser.h"

namespace {

constexpr int kBoxMargin = 12;
constexpr int kIconSize = 40;
constexpr int kMaxTextWidth = 420;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 28;

class TMessageBoxWindow : public Fl_Window {
public:
    TMessageBoxWindow(const char* text, const char* caption, unsigned style) : Fl_Window(100, 100) {
        // At the display's scale factor, as the dialogs.
        int margin = ScaledPixels(kBoxMargin), iconSize = ScaledPixels(kIconSize);
        int buttonWidth = ScaledPixels(kButtonWidth), buttonHeight = ScaledPixels(kButtonHeight);
        int textW = ScaledPixels(kMaxTextWidth), textH = 0;
        fl_font(FL_HELVETICA, ScaledFontSize(kDialogFontSize));
        fl_measure(text, textW, textH, 0);
        textH = std::max(textH, iconSize);
        bool withIcon = (style & 0xF0) != 0;
        int textX = margin + (withIcon ? iconSize + margin : 0);
        int width = std::max(textX + textW + margin, buttonWidth + 2 * margin);
        int height = margin + textH + margin + buttonHeight + margin;
        size(width, height);
        color(FL_WHITE);
        copy_label(caption);
        if (withIcon) {
            auto* icon = new Fl_Box(FL_ROUND_UP_BOX, margin, margin, iconSize, iconSize, "!");
            icon->color(FL_YELLOW);
            icon->labelfont(FL_HELVETICA_BOLD);
            icon->labelsize(ScaledFontSize(28));
        }
        auto* message = new TStaticText(textX, margin, textW, textH, FL_ALIGN_LEFT | FL_ALIGN_WRAP);
        message->labelsize(ScaledFontSize(kDialogFontSize));
        message->copy_label(text);
        ok = new Fl_Return_Button((width - buttonWidth) / 2, height - margin - buttonHeight, buttonWidth, buttonHeight,
                                  "OK");
        ok->labelsize(ScaledFontSize(ok->labelsize()));
        ok->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
        callback([](Fl_Widget* w, void*) { w->hide(); });
        end();
        set_modal();
    }

    // Its one button has the focus from the start: without a window
    // manager the box may never be told it has the focus.
    void show() override {
        if (shown()) return Fl_Window::show();
        {
            TModalWindowShowing showing(*this);
            Fl_Window::show();
        }
        ok->take_focus();
    }

    void hide() override {
        ForgetModalWindow(*this);
        Fl_Window::hide();
    }
    ~TMessageBoxWindow() override { ForgetModalWindow(*this); }

private:
    Fl_Return_Button* ok = nullptr;
};

// The key whose press opened the box (Return or Space on the button that
// started a run) repeats while it is held: neither its repeats nor its
// release answer the box. Every event passes here while the box shows, so
// the release is seen wherever the focus is. The server repeats a key as a
// release and a press with one time: a release while the key is still down
// is a repeat's, and a press no later than the real release is the last
// repeat's, read late on a busy machine.
class THeldKeyIgnored {
public:
    THeldKeyIgnored() : outerKey_(heldKey_), outerReleasedAt_(releasedAt_) {
        bool fromKey = Fl::event() == FL_KEYBOARD || Fl::event() == FL_SHORTCUT;
        heldKey_ = fromKey && Fl::get_key(Fl::event_key()) ? Fl::event_key() : 0;
        releasedAt_ = 0;
        if (Fl::event_dispatch() != Dispatch) {
            outerDispatch_ = Fl::event_dispatch();
            Fl::event_dispatch(Dispatch);
            installed_ = true;
        }
    }
    ~THeldKeyIgnored() {
        heldKey_ = outerKey_;
        releasedAt_ = outerReleasedAt_;
        if (installed_) Fl::event_dispatch(outerDispatch_);
    }
    THeldKeyIgnored(const THeldKeyIgnored&) = delete;
    THeldKeyIgnored& operator=(const THeldKeyIgnored&) = delete;

private:
    static int Dispatch(int event, Fl_Window* window) {
        bool key = event == FL_KEYBOARD || event == FL_SHORTCUT || event == FL_KEYUP;
        if (heldKey_ && key && Fl::event_key() == heldKey_ && IsHeldKeys(event)) return 1;
        return outerDispatch_ ? outerDispatch_(event, window) : Fl::handle_(event, window);
    }
    static bool IsHeldKeys(int event) {
        bool fromServer = fl_xevent && (fl_xevent->type == KeyPress || fl_xevent->type == KeyRelease);
        Time time = fromServer ? fl_xevent->xkey.time : 0;
        if (event == FL_KEYUP) {
            if (!Fl::get_key(heldKey_)) releasedAt_ = time;
            return true;
        }
        if (!releasedAt_ || time <= releasedAt_) return true;
        heldKey_ = 0;
        releasedAt_ = 0;
        return false;
    }
    static inline int heldKey_ = 0;
    static inline Time releasedAt_ = 0;
    static inline Fl_Event_Dispatch outerDispatch_ = nullptr;
    int outerKey_;
    Time outerReleasedAt_;
    bool installed_ = false;
};

// The in-process fallback of WinHelp, created on first need and then reused.
Fl_Help_Dialog* helpViewer = nullptr;

// A window stands for itself, even when nested in another; any other widget gives its outermost
// window, or null when it is in none.
Fl_Window* TopWindowOf(HWND widget) {
    return widget ? (widget->as_window() ? widget->as_window() : widget->top_window()) : nullptr;
}

// The viewer beside the executable (the build tree), else in
// ../libexec/tavrelle (installed); empty when there is none.
std::string HelpViewerProgram() {
    // The error_code overloads report failure without throwing, so a missing candidate just leads
    // to the next.
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    for (const auto& viewer : {exe.parent_path() / "tavrelle-help",
                               exe.parent_path().parent_path() / "libexec" / "tavrelle" / "tavrelle-help"})
        if (std::filesystem::is_regular_file(viewer, ec)) return viewer.string();
    return {};
}

// The viewer this program started, while it runs.
pid_t helpViewerPid = 0;

// A number alone proves little, since the system may reuse it after the viewer ends. The process
// must also still run the same executable before WinHelp signals it.
bool IsRunning(pid_t pid, const std::string& program) {
    if (pid <= 0) return false;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return !ec && exe == program;
}

// Started by a child that ends at once, so that the viewer is nobody's to
// wait for and may outlive this program; the child hands back its number.
// The viewer starts with its raise signal held until it can take it.
pid_t SpawnHelpViewer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    // These pointers lead into the caller's strings, which must stay unchanged until the spawn is
    // done.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, kHelpRaiseSignal);
    posix_spawnattr_setsigmask(&attributes, &held);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    int pidPipe[2];
    // Close-on-exec keeps the viewer from inheriting the pipe. If it held the write end, a read
    // waiting for end of file would last as long as the viewer.
    pid_t child = pipe2(pidPipe, O_CLOEXEC) == 0 ? fork() : -1;
    if (child == 0) {
        pid_t viewerPid = 0;
        bool started = posix_spawn(&viewerPid, argv[0], nullptr, &attributes, argv.data(), environ) == 0;
        if (started && write(pidPipe[1], &viewerPid, sizeof viewerPid) != sizeof viewerPid) started = false;
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(started ? 0 : 1);
    }
    posix_spawnattr_destroy(&attributes);
    if (child < 0) return 0;
    // The parent must drop its own write end, or the read below would never end when the child
    // fails to start the viewer and writes nothing.
    close(pidPipe[1]);
    pid_t viewerPid = 0;
    ssize_t got;
    do got = read(pidPipe[0], &viewerPid, sizeof viewerPid);
    while (got < 0 && errno == EINTR);
    close(pidPipe[0]);
    int status = 0;
    // Reaps the short-lived child so it does not stay a zombie. The result rests on the bytes
    // read, not on status.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return got == sizeof viewerPid ? viewerPid : 0;
}

// The icon file of the window's class, so that help shows the same icon.
std::string IconFileOf(Fl_Window* window) {
    // Works backwards: the class holds only an image pointer, so the loaded icon with that same
    // pointer gives the name, and the name gives the file. Empty if any link is missing.
    TApplication* app = TApplication::Current();
    const TWindowClass* windowClass = window && window->xclass() ? FindWindowClass(window->xclass()) : nullptr;
    if (!app || !app->hInstance || !windowClass || !windowClass->icon) return {};
    for (const auto& [name, image] : app->hInstance->loadedIcons) {
        auto file = app->hInstance->resources.icons.find(name);
        if (image.get() == windowClass->icon && file != app->hInstance->resources.icons.end())
            return app->hInstance->PathOf(file->second);
    }
    return {};
}

}  // namespace

void SetActiveWindow(HWND widget) {
    Fl_Window* window = TopWindowOf(widget);
    if (window && window->shown() && window->visible()) RequestActiveWindow(*window);
}

int MessageBox(HWND owner, const char* text, const char* caption, unsigned style) {
    TMessageBoxWindow box(text ? text : "", caption ? caption : "", style);
    Fl_Window* ownerWindow = TopWindowOf(owner);
    if (ownerWindow && ownerWindow->shown())
        box.position(ownerWindow->x_root() + (ownerWindow->w() - box.w()) / 2,
                     ownerWindow->y_root() + (ownerWindow->h() - box.h()) / 2);
    THeldKeyIgnored heldKey;
    box.show();
    while (box.shown()) Fl::wait();
    // The focus goes back to the owner, or else to the main window.
    if (!ownerWindow || !ownerWindow->shown()) {
        TApplication* app = TApplication::Current();
        ownerWindow = app && app->MainWindow ? TopWindowOf(app->MainWindow->HWindow) : nullptr;
    }
    SetActiveWindow(ownerWindow);
    return IDOK;
}

void ShowPathEllipsis(HWND staticText) {
    auto* text = dynamic_cast<TStaticText*>(staticText);
    if (!text) return;
    text->pathEllipsis = true;
    // The tooltip is a separate copy, so a later label change does not reach it; SetWindowText
    // renews it for that reason.
    text->copy_tooltip(text->label());
    text->redraw();
}

void SetWindowText(HWND window, const char* text) {
    if (!window) return;
    window->copy_label(text ? text : "");
    if (auto* staticText = dynamic_cast<TStaticText*>(window); staticText && staticText->pathEllipsis)
        staticText->copy_tooltip(text && *text ? text : nullptr);
    // For a window the label is its title, which needs no redraw of the contents.
    if (window->as_window()) return;
    window->redraw();
    // Draw now: the caller may be a handler that keeps the loop waiting.
    if (window->visible_r()) Fl::flush();
}

std::string GetWindowText(HWND window) { return window && window->label() ? window->label() : ""; }

// Tries three ways in order: raise the viewer already started, start a new one, or show the file
// in the in-process dialog. False means another command, no file name, or a file not found.
bool WinHelp(HWND window, const char* helpFile, unsigned command, unsigned long) {
    if (command != HELP_INDEX || !helpFile) return false;
    std::string path = FindResourceFile(helpFile);
    if (path.empty()) {
        MessageBox(nullptr, (std::string("Cannot find the help file ") + helpFile).c_str(), "Help", MB_ICONEXCLAMATION);
        return false;
    }
    std::string viewer = HelpViewerProgram();
    if (!viewer.empty()) {
        // One viewer for the program: an open one comes to the front.
        if (IsRunning(helpViewerPid, viewer) && kill(helpViewerPid, kHelpRaiseSignal) == 0) return true;
        Fl_Window* owner = TopWindowOf(window);
        std::vector<std::string> arguments{viewer, path};
        // A non-empty icon implies that owner and its class name are not null, as IconFileOf
        // checks both. The two arguments are passed together or not at all.
        if (std::string icon = IconFileOf(owner); !icon.empty()) arguments.insert(arguments.end(), {owner->xclass(), icon});
        helpViewerPid = SpawnHelpViewer(arguments);
        // A failed start leaves 0 in helpViewerPid, which IsRunning rejects next time, and control
        // falls through to the dialog.
        if (helpViewerPid > 0) return true;
    }
    if (!helpViewer) helpViewer = new Fl_Help_Dialog;
    helpViewer->load(path.c_str());
    helpViewer->topline(0);
    helpViewer->show();
    return true;
}

// Each icon is read once and kept in loadedIcons, which owns it; callers get a borrowed pointer.
// IconFileOf relies on that pointer staying the same for a name.
HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (!instance || !name) return nullptr;
    auto loaded = instance->loadedIcons.find(name);
    if (loaded != instance->loadedIcons.end()) return loaded->second.get();
    auto file = instance->resources.icons.find(name);
    if (file == instance->resources.icons.end()) return nullptr;
    Fl_XPM_Image pixmap(instance->PathOf(file->second).c_str());
    // Checked before the map entry is made, so an unreadable file leaves no empty entry and a
    // later call tries again.
    if (pixmap.w() <= 0 || pixmap.h() <= 0) return nullptr;
    auto& icon = instance->loadedIcons[name];
    icon = std::make_unique<Fl_RGB_Image>(&pixmap, FL_WHITE);
    return icon.get();
}
