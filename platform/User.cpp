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

#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "Application.h"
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
        int textW = kMaxTextWidth, textH = 0;
        fl_font(FL_HELVETICA, kDialogFontSize);
        fl_measure(text, textW, textH, 0);
        textH = std::max(textH, kIconSize);
        bool withIcon = (style & 0xF0) != 0;
        int textX = kBoxMargin + (withIcon ? kIconSize + kBoxMargin : 0);
        int width = std::max(textX + textW + kBoxMargin, kButtonWidth + 2 * kBoxMargin);
        int height = kBoxMargin + textH + kBoxMargin + kButtonHeight + kBoxMargin;
        size(width, height);
        color(FL_WHITE);
        copy_label(caption);
        if (withIcon) {
            auto* icon = new Fl_Box(FL_ROUND_UP_BOX, kBoxMargin, kBoxMargin, kIconSize, kIconSize, "!");
            icon->color(FL_YELLOW);
            icon->labelfont(FL_HELVETICA_BOLD);
            icon->labelsize(28);
        }
        auto* message = new TStaticText(textX, kBoxMargin, textW, textH, FL_ALIGN_LEFT | FL_ALIGN_WRAP);
        message->copy_label(text);
        auto* ok = new Fl_Return_Button((width - kButtonWidth) / 2, height - kBoxMargin - kButtonHeight,
                                        kButtonWidth, kButtonHeight, "OK");
        ok->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
        callback([](Fl_Widget* w, void*) { w->hide(); });
        end();
        set_modal();
    }
};

Fl_Help_Dialog* helpViewer = nullptr;

// The viewer beside the executable; empty when there is none.
std::string HelpViewerProgram() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto viewer = exe.parent_path() / "tavrelle-help";
    return std::filesystem::is_regular_file(viewer, ec) ? viewer.string() : std::string();
}

bool SpawnHelpViewer(const std::string& viewer, const std::string& file) {
    // Started by a child that ends at once, so that the viewer is nobody's
    // to wait for and may outlive this program.
    char* argv[] = {const_cast<char*>(viewer.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t viewerPid = 0;
        _exit(posix_spawn(&viewerPid, viewer.c_str(), nullptr, nullptr, argv, environ) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Fl_Window* TopWindowOf(HWND widget) {
    return widget ? (widget->as_window() ? widget->as_window() : widget->top_window()) : nullptr;
}

}  // namespace

void SetActiveWindow(HWND widget) {
    Fl_Window* window = TopWindowOf(widget);
    if (!window || !window->shown() || !window->visible()) return;
    Window xid = fl_xid(window);
    // A window manager decides which window is active; without one the
    // focus is set directly.
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = xid;
    request.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = 1;  // from an application
    request.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XSetInputFocus(fl_display, xid, RevertToParent, CurrentTime);
    XFlush(fl_display);
}

int MessageBox(HWND owner, const char* text, const char* caption, unsigned style) {
    TMessageBoxWindow box(text ? text : "", caption ? caption : "", style);
    Fl_Window* ownerWindow = TopWindowOf(owner);
    if (ownerWindow && ownerWindow->shown())
        box.position(ownerWindow->x_root() + (ownerWindow->w() - box.w()) / 2,
                     ownerWindow->y_root() + (ownerWindow->h() - box.h()) / 2);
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

void SetWindowText(HWND window, const char* text) {
    if (!window) return;
    window->copy_label(text ? text : "");
    if (window->as_window()) return;
    window->redraw();
    // Draw now: the caller may be a handler that keeps the loop waiting.
    if (window->visible_r()) Fl::flush();
}

std::string GetWindowText(HWND window) { return window && window->label() ? window->label() : ""; }

bool WinHelp(HWND, const char* helpFile, unsigned command, unsigned long) {
    if (command != HELP_INDEX || !helpFile) return false;
    std::string path = FindResourceFile(helpFile);
    if (path.empty()) {
        MessageBox(nullptr, (std::string("Cannot find the help file ") + helpFile).c_str(), "Help", MB_ICONEXCLAMATION);
        return false;
    }
    std::string viewer = HelpViewerProgram();
    if (!viewer.empty() && SpawnHelpViewer(viewer, path)) return true;
    if (!helpViewer) helpViewer = new Fl_Help_Dialog;
    helpViewer->load(path.c_str());
    helpViewer->topline(0);
    helpViewer->show();
    return true;
}

HICON LoadIcon(HINSTANCE instance, const char* name) {
    if (!instance || !name) return nullptr;
    auto loaded = instance->loadedIcons.find(name);
    if (loaded != instance->loadedIcons.end()) return loaded->second.get();
    auto file = instance->resources.icons.find(name);
    if (file == instance->resources.icons.end()) return nullptr;
    Fl_XPM_Image pixmap(instance->PathOf(file->second).c_str());
    if (pixmap.w() <= 0 || pixmap.h() <= 0) return nullptr;
    auto& icon = instance->loadedIcons[name];
    icon = std::make_unique<Fl_RGB_Image>(&pixmap, FL_WHITE);
    return icon.get();
}
