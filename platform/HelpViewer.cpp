// tavrelle-help: the help system, a program of its own, so that a help
// window stays open after the program that opened it has ended.
// Usage: tavrelle-help FILE [WINDOW_CLASS ICON_FILE]
// The raise signal brings its window to the front.
#include <FL/Fl.H>
#include <FL/Fl_Help_Dialog.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_XPM_Image.H>
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "ActivateWindow.h"
#include "DisplayScale.h"
#include "HelpViewer.h"
#include "ToolkitOptions.h"

namespace {

int raisePipe[2] = {-1, -1};

void OnRaiseSignal(int) {
    char wake = 1;
    [[maybe_unused]] ssize_t written = write(raisePipe[1], &wake, 1);
}

void OnRaiseRequest(FL_SOCKET fd, void*) {
    char drained[64];
    while (read(fd, drained, sizeof drained) > 0) {}
    if (Fl_Window* window = Fl::first_window()) {
        window->show();
        RequestActiveWindow(*window);
    }
}

bool TakeRaiseSignal() {
    if (pipe2(raisePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    Fl::add_fd(raisePipe[0], FL_READ, OnRaiseRequest);
    struct sigaction action{};
    action.sa_handler = OnRaiseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(kHelpRaiseSignal, &action, nullptr) != 0) return false;
    sigset_t raise;
    sigemptyset(&raise);
    sigaddset(&raise, kHelpRaiseSignal);
    return sigprocmask(SIG_UNBLOCK, &raise, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) return 2;
    ReadToolkitOptionsWithoutSettingsFile();
    TakeRaiseSignal();
    std::unique_ptr<Fl_RGB_Image> icon;
    if (argc == 4) {
        // The program's class and icon, so that help belongs to it on the desktop.
        Fl_Window::default_xclass(argv[2]);
        Fl_XPM_Image pixmap(argv[3]);
        if (pixmap.w() > 0 && pixmap.h() > 0) {
            icon = std::make_unique<Fl_RGB_Image>(&pixmap, FL_WHITE);
            Fl_Window::default_icon(icon.get());
        }
    }
    Fl_Help_Dialog viewer;
    // The text at the display's factor, in a window grown to match.
    viewer.textsize(ScaledFontSize(viewer.textsize()));
    viewer.resize(viewer.x(), viewer.y(), ScaledPixels(viewer.w()), ScaledPixels(viewer.h()));
    viewer.load(argv[1]);
    viewer.topline(0);
    viewer.show();
    return Fl::run();
}
