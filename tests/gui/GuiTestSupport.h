// Shared helpers of the in-process windowed tests, on top of the shared
// fixtures: the program's module, modal runs with actions done while the
// dialog shows, FLTK event injection and pixel read-back from real windows.
#pragma once

#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Window.H>

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <vector>

#include "Application.h"
#include "Dialog.h"
#include "TestSupport.h"

HINSTANCE TestModule();
// One application object for the test process, on the test module.
TApplication& TestApplication();

// Runs the dialog modally; once its window has been mapped and painted,
// calls whileShown inside the modal loop and then ends the dialog if it is
// still open. Returns the dialog's code. Fails the test when the dialog
// does not show within 10 s or ends before whileShown ran.
int RunModal(TDialog* dialog, const std::function<void(TDialog&)>& whileShown,
             std::source_location caller = std::source_location::current());

// Shows the window and waits until the server has mapped and painted it.
void ShowAndWait(Fl_Window& window);

// Calls action once a modal box with that caption shows (from a nested
// loop, such as MessageBox's); the action is expected to dismiss it.
// Fails the test when no such box shows within 10 s.
void WhenBoxShows(const std::string& caption, std::function<void(Fl_Window&)> action,
                  std::source_location caller = std::source_location::current());

// The menu bars in the window's groups (the main window keeps one a row).
std::vector<Fl_Menu_Bar*> MenuBars(Fl_Window& window);

void ClickAt(Fl_Window& window, int x, int y);
void ClickWidget(Fl_Widget& widget);
void PressKey(Fl_Window& window, int key);
void CloseByWindowManager(Fl_Window& window);

struct TPixels {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<std::uint8_t> rgb;
    std::uint32_t At(int px, int py) const;  // window coordinates, 0xRRGGBB
};
// Reads back what the window shows now, without running the event loop.
TPixels ReadPixels(Fl_Window& window, int x, int y, int w, int h);

constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kBlack = 0x000000;

// The columns of row y (window coordinates) that hold the colour.
std::vector<int> ColumnsOf(const TPixels& pixels, int y, std::uint32_t colour);
// True when some pixel of the area is darker than mid grey (text).
bool HasDarkPixels(const TPixels& pixels);

using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::TScratchDir;
using testsupport::WriteBytes;

// A canonical WAVE file whose dataBytes data bytes climb in steps of 7.
void WriteRampWave(const std::string& path, int bits, int channels, std::uint32_t rate, std::uint32_t dataBytes);
int OpenFileCount();
