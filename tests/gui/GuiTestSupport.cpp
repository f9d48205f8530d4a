#include <gtest/gtest.h>
#include "GuiTestSupport.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "Module.h"

namespace fs = std::filesystem;

HINSTANCE TestModule() {
    static HINSTANCE module = [] {
        std::string error;
        HINSTANCE m = OpenModuleAt(TAVRELLE_RES_DIR "/tavrelle.rc", error);
        if (!m) ADD_FAILURE() << error;
        return m;
    }();
    return module;
}

TApplication& TestApplication() {
    static TApplication app("Tavrelle", TestModule(), nullptr, nullptr, SW_SHOWNORMAL);
    return app;
}

void ShowAndWait(Fl_Window& window) {
    window.show();
    window.wait_for_expose();
    Fl::flush();
    // Let the first expose be drawn before anything reads the window.
    while (Fl::ready()) Fl::check();
    Fl::flush();
}

namespace {

constexpr int kSecondsToShow = 10;

struct TWatch {
    std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsToShow);
    std::source_location caller;
};

// Fails the test for a window that never showed, and closes the modal
// window that keeps the loop waiting, so the test ends rather than hangs.
bool GaveUp(const TWatch& watch, const std::string& awaited) {
    if (std::chrono::steady_clock::now() < watch.deadline) return false;
    ADD_FAILURE_AT(watch.caller.file_name(), int(watch.caller.line()))
        << awaited << " did not show within " << kSecondsToShow << " s";
    if (Fl_Window* blocking = Fl::modal()) CloseByWindowManager(*blocking);
    return true;
}

struct TModalAction {
    TDialog* dialog;
    std::function<void(TDialog&)> action;
    TWatch watch;
    std::string name;
    bool ran = false;
};

void RunActionWhenShown(void* data) {
    auto* pending = static_cast<TModalAction*>(data);
    Fl_Window* window = pending->dialog->Window();
    if (!window || !window->shown()) {
        if (!GaveUp(pending->watch, "the dialog " + pending->name))
            Fl::repeat_timeout(0.01, RunActionWhenShown, data);
        else
            pending->dialog->CloseWindow(IDCANCEL);
        return;
    }
    window->wait_for_expose();
    Fl::flush();
    while (Fl::ready()) Fl::check();
    Fl::flush();
    pending->ran = true;
    pending->action(*pending->dialog);
    // Also after a failed assertion, which returns from the action early.
    if (!pending->dialog->HasEnded()) pending->dialog->CloseWindow(IDCANCEL);
}

}  // namespace

int RunModal(TDialog* dialog, const std::function<void(TDialog&)>& whileShown, std::source_location caller) {
    TModalAction pending{dialog, whileShown, {.caller = caller}, dialog->ResourceName()};
    Fl::add_timeout(0.0, RunActionWhenShown, &pending);
    int code = TestApplication().ExecDialog(std::unique_ptr<TDialog>(dialog));
    Fl::remove_timeout(RunActionWhenShown, &pending);
    if (!pending.ran)
        ADD_FAILURE_AT(caller.file_name(), int(caller.line()))
            << "the dialog " << pending.name << " ended without showing: its action never ran";
    return code;
}

namespace {

struct TBoxWatch {
    std::string caption;
    std::function<void(Fl_Window&)> action;
    TWatch watch;
};

void WatchForBox(void* data) {
    auto* watch = static_cast<TBoxWatch*>(data);
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->modal() && w->label() && watch->caption == w->label()) {
            ShowAndWait(*w);
            auto action = std::move(watch->action);
            delete watch;
            action(*w);
            return;
        }
    }
    if (GaveUp(watch->watch, "a box captioned \"" + watch->caption + "\"")) {
        delete watch;
        return;
    }
    Fl::repeat_timeout(0.01, WatchForBox, data);
}

}  // namespace

void WhenBoxShows(const std::string& caption, std::function<void(Fl_Window&)> action, std::source_location caller) {
    Fl::add_timeout(0.0, WatchForBox, new TBoxWatch{caption, std::move(action), {.caller = caller}});
}

std::vector<Fl_Menu_Bar*> MenuBars(Fl_Window& window) {
    std::vector<Fl_Menu_Bar*> bars;
    for (int i = 0; i < window.children(); ++i)
        if (auto* group = window.child(i)->as_group())
            for (int k = 0; k < group->children(); ++k)
                if (auto* bar = dynamic_cast<Fl_Menu_Bar*>(group->child(k))) bars.push_back(bar);
    return bars;
}

void ClickAt(Fl_Window& window, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window.x_root() + x;
    Fl::e_y_root = window.y_root() + y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_is_click = 1;
    Fl::e_clicks = 0;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, &window);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, &window);
}

void ClickWidget(Fl_Widget& widget) {
    Fl_Window* window = widget.window();
    ClickAt(*window, widget.x() + widget.w() / 2, widget.y() + widget.h() / 2);
}

void PressKey(Fl_Window& window, int key) {
    static char none[] = "";
    static char enter[] = "\r";
    static char escape[] = "\033";
    Fl::e_keysym = key;
    Fl::e_state = 0;
    Fl::e_text = key == FL_Enter ? enter : key == FL_Escape ? escape : none;
    Fl::e_length = int(std::char_traits<char>::length(Fl::e_text));
    Fl::handle(FL_KEYBOARD, &window);
}

void CloseByWindowManager(Fl_Window& window) { Fl::handle(FL_CLOSE, &window); }

std::uint32_t TPixels::At(int px, int py) const {
    std::size_t i = (std::size_t(py - y) * w + (px - x)) * 3;
    return (std::uint32_t(rgb[i]) << 16) | (std::uint32_t(rgb[i + 1]) << 8) | rgb[i + 2];
}

TPixels ReadPixels(Fl_Window& window, int x, int y, int w, int h) {
    window.make_current();
    TPixels pixels{x, y, w, h, {}};
    std::unique_ptr<uchar[]> data(fl_read_image(nullptr, x, y, w, h));
    pixels.rgb.assign(data.get(), data.get() + std::size_t(w) * h * 3);
    return pixels;
}

std::vector<int> ColumnsOf(const TPixels& pixels, int y, std::uint32_t colour) {
    std::vector<int> columns;
    for (int x = pixels.x; x < pixels.x + pixels.w; ++x)
        if (pixels.At(x, y) == colour) columns.push_back(x);
    return columns;
}

bool HasDarkPixels(const TPixels& pixels) {
    for (std::size_t i = 0; i + 2 < pixels.rgb.size(); i += 3)
        if (pixels.rgb[i] + pixels.rgb[i + 1] + pixels.rgb[i + 2] < 3 * 128) return true;
    return false;
}

void WriteRampWave(const std::string& path, int bits, int channels, std::uint32_t rate, std::uint32_t dataBytes) {
    testsupport::TBytes data;
    for (std::uint32_t i = 0; i < dataBytes; ++i) data.push_back(std::uint8_t((i * 7) & 0xFF));
    testsupport::WriteWave(path, CanonicalWaveHeader(std::uint16_t(bits), std::uint16_t(channels), rate, dataBytes), data);
}

int OpenFileCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
