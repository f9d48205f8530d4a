// The windowing layer on real windows: templates turned into widgets at
// their pixel places, direct drawing read back, the standard responses of
// a dialog, texts that show without the event loop, and scroll bars.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <memory>

#include "CommandIds.h"
#include "Controls.h"
#include "Dialog.h"
#include "FileDialog.h"
#include "GuiTestSupport.h"
#include "Module.h"
#include "StaticText.h"

namespace {

TEST(DialogLayout, EveryControlSitsAtTwicePixelsOfItsDialogUnits) {
    for (const char* name : {"DIALOG_STATUS", "DIALOG_FADJ", "DIALOG_ABOUT", "32512", "32513"}) {
        SCOPED_TRACE(name);
        TDialog dialog(nullptr, name);
        ASSERT_TRUE(dialog.Create(TestModule()));
        const TDialogTemplate& layout = *TestModule()->resources.FindDialog(name);
        Fl_Window* window = dialog.Window();
        EXPECT_EQ(window->w(), 2 * layout.width);
        EXPECT_EQ(window->h(), 2 * layout.height);
        int first = window->children() - int(layout.controls.size());
        ASSERT_GE(first, 0);
        for (std::size_t i = 0; i < layout.controls.size(); ++i) {
            const TControlTemplate& c = layout.controls[i];
            Fl_Widget* widget = window->child(first + int(i));
            EXPECT_EQ(widget->x(), 2 * c.x) << i;
            EXPECT_EQ(widget->y(), 2 * c.y) << i;
            EXPECT_EQ(widget->w(), 2 * c.width) << i;
            EXPECT_EQ(widget->h(), 2 * c.height) << i;
            EXPECT_TRUE(c.id == -1 || dialog.GetItemHandle(c.id) == widget) << i;
        }
    }
}

TEST(DialogLayout, MissingTemplateIsNotCreated) {
    TDialog dialog(nullptr, "NO_SUCH_DIALOG");
    EXPECT_FALSE(dialog.Create(TestModule()));
}

TEST(DialogLayout, StatusFramesAreBlackLinesOnTheirOutermostPixels) {
    int code = RunModal(new TDialog(nullptr, "DIALOG_STATUS"), [](TDialog& d) {
        TPixels p = ReadPixels(*d.Window(), 30, 115, 490, 30);
        // The bar's frame: columns 36..505, rows 120..139.
        for (int x = 36; x <= 505; ++x) {
            ASSERT_EQ(p.At(x, 120), kBlack) << x;
            ASSERT_EQ(p.At(x, 139), kBlack) << x;
        }
        for (int y = 120; y <= 139; ++y) {
            ASSERT_EQ(p.At(36, y), kBlack) << y;
            ASSERT_EQ(p.At(505, y), kBlack) << y;
        }
        EXPECT_EQ(p.At(35, 130), kWhite);
        EXPECT_EQ(p.At(506, 130), kWhite);
        EXPECT_EQ(ColumnsOf(p, 130, kWhite).size(), 490u - 2u) << "the inside is empty";
        d.CloseWindow(IDCANCEL);
    });
    EXPECT_EQ(code, IDCANCEL);
}

// How a dialog is left, and the code its modal run returns.
struct TEnding {
    const char* name;
    std::function<void(TDialog&)> end;
    int code;
};

TEST(DialogResponses, EscapeCloseAndCancelEndWithIdCancelOkWithIdOk) {
    const TEnding endings[] = {
        {"Escape", [](TDialog& d) { PressKey(*d.Window(), FL_Escape); }, IDCANCEL},
        {"Close", [](TDialog& d) { CloseByWindowManager(*d.Window()); }, IDCANCEL},
        {"Cancel button", [](TDialog& d) { ClickWidget(*d.GetItemHandle(IDCANCEL)); }, IDCANCEL},
        {"close operation", [](TDialog& d) { d.CloseWindow(IDCANCEL); }, IDCANCEL},
        {"Enter on the default button", [](TDialog& d) {
             d.GetItemHandle(ID_FNAME)->take_focus();
             PressKey(*d.Window(), FL_Enter);
         }, IDOK},
        {"keypad Enter on the default button", [](TDialog& d) {
             d.GetItemHandle(ID_FNAME)->take_focus();
             PressKey(*d.Window(), FL_KP_Enter);
         }, IDOK},
        {"Enter on the focused Cancel button", [](TDialog& d) {
             ASSERT_TRUE(d.GetItemHandle(IDCANCEL)->take_focus());
             PressKey(*d.Window(), FL_Enter);
         }, IDCANCEL},
        {"keypad Enter on the focused Cancel button", [](TDialog& d) {
             ASSERT_TRUE(d.GetItemHandle(IDCANCEL)->take_focus());
             PressKey(*d.Window(), FL_KP_Enter);
         }, IDCANCEL},
    };
    for (const TEnding& ending : endings) {
        SCOPED_TRACE(ending.name);
        // A plain dialog on a template with IDOK and IDCANCEL buttons.
        int code = RunModal(new TDialog(nullptr, SD_FILESAVE), ending.end);
        EXPECT_EQ(code, ending.code);
    }
}

// Dark pixels inside the control, 3 pixels in from its outer edge.
int DarkPixelsInside(Fl_Widget& control) {
    TPixels pixels = ReadPixels(*control.window(), control.x() + 3, control.y() + 3, control.w() - 6, control.h() - 6);
    int dark = 0;
    for (std::size_t i = 0; i + 2 < pixels.rgb.size(); i += 3)
        dark += pixels.rgb[i] + pixels.rgb[i + 1] + pixels.rgb[i + 2] < 3 * 128;
    return dark;
}

TEST(DialogFocus, ListsAndButtonsMarkTheKeyboardFocusInside) {
    auto* dialog = new TDialog(nullptr, SD_FILEOPEN);
    RunModal(dialog, [&](TDialog& d) {
        HWND name = d.GetItemHandle(ID_FNAME);
        for (int id : {ID_FLIST, ID_DLIST, IDOK, IDCANCEL}) {
            Fl_Widget& control = *d.GetItemHandle(id);
            name->take_focus();
            Fl::flush();
            int unfocused = DarkPixelsInside(control);
            ASSERT_TRUE(control.take_focus()) << id;
            Fl::flush();
            // A dotted line along the four sides: a quarter of their length in dots, at least.
            EXPECT_GE(DarkPixelsInside(control) - unfocused, (control.w() + control.h()) / 2) << id;
        }
        d.CloseWindow(IDCANCEL);
    });
}

TEST(DialogResponses, WhileADialogShowsTheRestOfTheProgramTakesNoInput) {
    Fl_Window other(200, 100);
    auto* button = new Fl_Button(10, 10, 100, 30, "Press");
    bool pressed = false;
    button->callback([](Fl_Widget*, void* flag) { *static_cast<bool*>(flag) = true; }, &pressed);
    other.end();
    ShowAndWait(other);
    ClickWidget(*button);
    ASSERT_TRUE(pressed) << "the button works while no dialog shows";
    pressed = false;
    RunModal(new TDialog(nullptr, "DIALOG_ABOUT"), [&](TDialog& d) {
        ClickWidget(*button);
        d.CloseWindow(IDOK);
    });
    EXPECT_FALSE(pressed);
}

// A template without a caption bar: no title bar, and a frame of two black
// lines on the window's outermost pixels; one with a caption has neither.
TEST(DialogFrame, OnlyADialogWithoutACaptionIsFramedInBlack) {
    struct Case { const char* dialog; bool framed; };
    for (const Case& c : {Case{"DIALOG_ABOUT", true}, Case{"DIALOG_FADJ", false}, Case{"DIALOG_STATUS", false}}) {
        SCOPED_TRACE(c.dialog);
        RunModal(new TDialog(nullptr, c.dialog), [&](TDialog& d) {
            Fl_Window& window = *d.Window();
            EXPECT_EQ(window.border() == 0, c.framed);
            int w = window.w(), h = window.h();
            TPixels p = ReadPixels(window, 0, 0, w, h);
            std::uint32_t line = c.framed ? kBlack : kWhite;
            for (int ring : {0, 1}) {
                for (int x : {ring, w / 2, w - 1 - ring}) {
                    EXPECT_EQ(p.At(x, ring), line) << x << "," << ring;
                    EXPECT_EQ(p.At(x, h - 1 - ring), line) << x << "," << h - 1 - ring;
                }
                for (int y : {ring, h / 2, h - 1 - ring}) {
                    EXPECT_EQ(p.At(ring, y), line) << ring << "," << y;
                    EXPECT_EQ(p.At(w - 1 - ring, y), line) << w - 1 - ring << "," << y;
                }
            }
            EXPECT_EQ(p.At(2, h / 2), kWhite) << "the frame is two lines wide";
            d.CloseWindow(IDCANCEL);
        });
    }
}

// A module of its own, from a script's text.
std::unique_ptr<TModule> ModuleOf(const std::string& script) {
    std::string error;
    auto parsed = ParseResourceScript(script, error);
    EXPECT_TRUE(parsed) << error;
    auto module = std::make_unique<TModule>();
    if (parsed) module->resources = std::move(*parsed);
    return module;
}

// The ids of the controls the keyboard focus reaches by Tab, from the
// focused one, until it comes back.
std::vector<int> TabOrderFrom(TDialog& dialog, int first, const std::vector<int>& ids) {
    EXPECT_TRUE(dialog.GetItemHandle(first)->take_focus());
    std::vector<int> order;
    for (std::size_t step = 0; step <= ids.size(); ++step) {
        PressKey(*dialog.Window(), FL_Tab);
        auto found = std::find_if(ids.begin(), ids.end(), [&](int id) { return dialog.GetItemHandle(id) == Fl::focus(); });
        order.push_back(found == ids.end() ? 0 : *found);
        if (order.back() == first) break;
    }
    return order;
}

TEST(DialogFocus, TabReachesOnlyTheControlsMarkedAsTabStopsInTemplateOrder) {
    auto module = ModuleOf(R"(
        B DIALOG 0, 0, 200, 60
        STYLE WS_POPUP | WS_CAPTION
        CAPTION "Tab stops"
        BEGIN
            PUSHBUTTON "one", 11, 5, 5, 40, 14, WS_TABSTOP
            PUSHBUTTON "two", 12, 50, 5, 40, 14
            PUSHBUTTON "three", 13, 95, 5, 40, 14, WS_TABSTOP
            PUSHBUTTON "four", 14, 140, 5, 40, 14, WS_GROUP
        END)");
    TDialog dialog(nullptr, "B");
    ASSERT_TRUE(dialog.Create(module.get()));
    dialog.SetupWindow();
    ShowAndWait(*dialog.Window());
    EXPECT_EQ(TabOrderFrom(dialog, 11, {11, 12, 13, 14}), (std::vector<int>{13, 11}));
}

TEST(DialogFocus, TheAdjustmentDialogsTabOrderIsCancelOkFlatThenTheSlidersInBandOrder) {
    std::vector<int> order;
    RunModal(new TDialog(nullptr, "DIALOG_FADJ"), [&](TDialog& d) {
        std::vector<int> ids{ID_CANCEL_FADJ, ID_OK_FADJ, ID_FLAT};
        for (int i = 0; i < 9; ++i) ids.push_back(ID_FIRST_SLIDER + i);
        order = TabOrderFrom(d, ID_CANCEL_FADJ, ids);
        d.CloseWindow(IDCANCEL);
    });
    EXPECT_EQ(order, (std::vector<int>{ID_OK_FADJ, ID_FLAT, ID_FIRST_SLIDER, ID_FIRST_SLIDER + 1, ID_FIRST_SLIDER + 2,
                                       ID_FIRST_SLIDER + 3, ID_FIRST_SLIDER + 4, ID_FIRST_SLIDER + 5, ID_FIRST_SLIDER + 6,
                                       ID_FIRST_SLIDER + 7, ID_FIRST_SLIDER + 8, ID_CANCEL_FADJ}));
}

// The columns of the dark pixels (text) inside the widget.
std::pair<int, int> InkColumns(Fl_Widget& widget) {
    TPixels p = ReadPixels(*widget.window(), widget.x(), widget.y(), widget.w(), widget.h());
    int first = widget.x() + widget.w(), last = -1;
    for (int y = p.y; y < p.y + p.h; ++y)
        for (int x = p.x; x < p.x + p.w; ++x) {
            std::uint32_t c = p.At(x, y);
            if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128) first = std::min(first, x), last = std::max(last, x);
        }
    return {first, last};
}

TEST(DialogLayout, TextControlsAlignTheirTextLeftCentredOrRight) {
    auto module = ModuleOf(R"(
        T DIALOG 0, 0, 200, 60
        STYLE WS_POPUP | WS_CAPTION
        CAPTION "Texts"
        BEGIN
            LTEXT "Wide", 1, 10, 5, 150, 10
            CTEXT "Wide", 2, 10, 20, 150, 10
            RTEXT "Wide", 3, 10, 35, 150, 10
        END)");
    TDialog dialog(nullptr, "T");
    ASSERT_TRUE(dialog.Create(module.get()));
    dialog.SetupWindow();
    ShowAndWait(*dialog.Window());
    fl_font(FL_HELVETICA, kDialogFontSize);
    const int ink = int(fl_width("Wide"));
    // The controls span pixels 20 to 319.
    struct Case { int id; int first; };
    const Case cases[] = {{1, 20}, {2, 20 + (300 - ink) / 2}, {3, 320 - ink}};
    for (const Case& c : cases) {
        auto [first, last] = InkColumns(*dialog.GetItemHandle(c.id));
        EXPECT_NEAR(first, c.first, 3) << c.id;
        EXPECT_NEAR(last, c.first + ink - 1, 3) << c.id;
    }
}

TEST(SetWindowText, TextShowsWhileTheHandlerStillRuns) {
    RunModal(new TDialog(nullptr, "DIALOG_STATUS"), [](TDialog& d) {
        HWND line = d.GetItemHandle(117);
        Fl_Window& window = *d.Window();
        EXPECT_FALSE(HasDarkPixels(ReadPixels(window, line->x(), line->y(), line->w(), line->h())));
        // No return to the loop between setting the text and reading it back.
        SetWindowText(line, "16-bit STEREO at 44100Hz. (1764000 bytes)");
        EXPECT_TRUE(HasDarkPixels(ReadPixels(window, line->x(), line->y(), line->w(), line->h())));
        EXPECT_EQ(GetWindowText(line), "16-bit STEREO at 44100Hz. (1764000 bytes)");
        SetWindowText(line, "");
        EXPECT_FALSE(HasDarkPixels(ReadPixels(window, line->x(), line->y(), line->w(), line->h())));
        d.CloseWindow(IDCANCEL);
    });
}

TEST(SetWindowText, FileNamesShowTheirCharactersAsTheyAre) {
    // '@' starts a symbol and '&' a mnemonic in FLTK labels; a path may hold both.
    const char* names[] = {"/home/a@b/x&y.wav", "@->", "&Name"};
    RunModal(new TDialog(nullptr, "DIALOG_STATUS"), [&](TDialog& d) {
        auto* line = d.GetItemHandle(113);
        ASSERT_NE(dynamic_cast<TStaticText*>(line), nullptr);
        for (const char* name : names) {
            SetWindowText(line, name);
            Fl_Window& window = *d.Window();
            TPixels shown = ReadPixels(window, line->x(), line->y(), line->w(), line->h());
            // The text's ink spans as far as the plain string's width.
            fl_font(FL_HELVETICA, kDialogFontSize);
            int expected = int(fl_width(name));
            int last = -1;
            for (int y = line->y(); y < line->y() + line->h(); ++y)
                for (int x = line->x(); x < line->x() + line->w(); ++x)
                    if (shown.At(x, y) != kWhite) last = std::max(last, x - line->x());
            EXPECT_NEAR(last, expected, 3) << name;
        }
        d.CloseWindow(IDCANCEL);
    });
}

TEST(MessageBox, ShowsCaptionTextIconAndOneOkButtonModally) {
    std::string caption, text, icon;
    int buttons = 0;
    WhenBoxShows("File Error", [&](Fl_Window& box) {
        caption = box.label();
        for (int i = 0; i < box.children(); ++i) {
            Fl_Widget* child = box.child(i);
            if (dynamic_cast<Fl_Button*>(child)) ++buttons;
            else if (dynamic_cast<TStaticText*>(child)) text = child->label();
            else if (child->label()) icon = child->label();
        }
        EXPECT_TRUE(box.modal());
        PressKey(box, FL_Enter);
    });
    int answer = MessageBox(nullptr, "Input file cannot be opened", "File Error", MB_ICONEXCLAMATION);
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(caption, "File Error");
    EXPECT_EQ(text, "Input file cannot be opened");
    EXPECT_EQ(icon, "!");
    EXPECT_EQ(buttons, 1);
}

TEST(Help, AHelpFileThatCannotBeFoundIsToldInABox) {
    std::string text;
    WhenBoxShows("Help", [&](Fl_Window& box) {
        for (int i = 0; i < box.children(); ++i)
            if (dynamic_cast<TStaticText*>(box.child(i))) text = box.child(i)->label();
        PressKey(box, FL_Enter);
    });
    EXPECT_FALSE(WinHelp(nullptr, "NO_SUCH_HELP.HLP", HELP_INDEX, 0));
    EXPECT_EQ(text, "Cannot find the help file NO_SUCH_HELP.HLP");
}

class RectangleTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<Fl_Window>(600, 200);
        window_->color(FL_WHITE);
        window_->end();
        ShowAndWait(*window_);
    }
    std::unique_ptr<Fl_Window> window_;
};

TEST_F(RectangleTest, NullPenFillsAllButTheLastColumnAndRowStraightIntoTheWindow) {
    HDC dc = GetDC(window_.get());
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Rectangle(dc, 37, 121 - 100, 131, 140 - 100));
    TPixels p = ReadPixels(*window_, 0, 0, 200, 60);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 200; ++x) {
            bool inside = x >= 37 && x <= 129 && y >= 21 && y <= 38;
            ASSERT_EQ(p.At(x, y), inside ? kBlue : kWhite) << x << "," << y;
        }
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    EXPECT_TRUE(DeleteObject(blue));
    ReleaseDC(window_.get(), dc);
}

TEST_F(RectangleTest, PenDrawsTheOutlineOverTheWholeRectangle) {
    HDC dc = GetDC(window_.get());
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    Rectangle(dc, 10, 10, 20, 16);  // the default pen is black
    TPixels p = ReadPixels(*window_, 0, 0, 30, 30);
    EXPECT_EQ(p.At(10, 10), kBlack);
    EXPECT_EQ(p.At(19, 15), kBlack);
    EXPECT_EQ(p.At(11, 11), kBlue);
    EXPECT_EQ(p.At(18, 14), kBlue);
    EXPECT_EQ(p.At(20, 12), kWhite);
    EXPECT_EQ(p.At(12, 16), kWhite);
    SelectObject(dc, oldBrush);
    DeleteObject(blue);
    ReleaseDC(window_.get(), dc);
}

TEST_F(RectangleTest, EmptyOrReversedRectanglesFillNothing) {
    HDC dc = GetDC(window_.get());
    SelectObject(dc, GetStockObject(NULL_PEN));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, blue);
    Rectangle(dc, 37, 10, 38, 30);  // right = left + 1: no column
    Rectangle(dc, 60, 10, 50, 30);
    TPixels p = ReadPixels(*window_, 0, 0, 100, 40);
    EXPECT_TRUE(ColumnsOf(p, 20, kBlue).empty());
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
    ReleaseDC(window_.get(), dc);
}

TEST(Gdi, HeldHandlesAreCountedUntilReleased) {
    Fl_Window window(50, 50);
    window.end();
    int dcs = HeldDeviceContexts(), brushes = HeldBrushes();
    HDC dc = GetDC(&window);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(HeldDeviceContexts(), dcs + 1);
    EXPECT_EQ(HeldBrushes(), brushes + 1);
    EXPECT_FALSE(DeleteObject(GetStockObject(NULL_PEN))) << "stock objects stay";
    DeleteObject(brush);
    ReleaseDC(&window, dc);
    EXPECT_EQ(HeldDeviceContexts(), dcs);
    EXPECT_EQ(HeldBrushes(), brushes);
}

// A dialog with one scroll-bar object on slider 101 of "DIALOG_FADJ".
class TSliderDialog : public TDialog {
public:
    TSliderDialog() : TDialog(nullptr, "DIALOG_FADJ"), slider(new TScrollBar(this, 101)) {}
    TScrollBar* slider;
};

enum class TPlace { UpArrow, DownArrow, ShaftAbove, ShaftBelow };

TEST(ScrollBar, MouseClicksStepAndClampToTheRange) {
    struct Case { int start; TPlace place; int expected; };
    const Case cases[] = {
        {95, TPlace::ShaftBelow, 100}, {0, TPlace::UpArrow, 0},    {50, TPlace::UpArrow, 49},
        {50, TPlace::DownArrow, 51},   {100, TPlace::DownArrow, 100}, {50, TPlace::ShaftAbove, 40},
        {50, TPlace::ShaftBelow, 60},  {5, TPlace::ShaftAbove, 0},
        // Never moved before the click: the steps come from the set-up step.
        {0, TPlace::DownArrow, 1},     {0, TPlace::ShaftBelow, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("start " + std::to_string(c.start) + " place " + std::to_string(int(c.place)));
        auto* dialog = new TSliderDialog;
        int result = -1;
        RunModal(dialog, [&](TDialog&) {
            TScrollBar& s = *dialog->slider;
            s.SetPosition(c.start);
            Fl::flush();
            Fl_Widget& w = *s.HWindow;
            int arrow = w.w();
            // The thumb lies at the position's share of the shaft.
            int shaftTop = w.y() + arrow, shaftBottom = w.y() + w.h() - arrow;
            int y = 0;
            switch (c.place) {
                case TPlace::UpArrow: y = w.y() + arrow / 2; break;
                case TPlace::DownArrow: y = w.y() + w.h() - arrow / 2; break;
                case TPlace::ShaftAbove: y = shaftTop + 2; break;
                case TPlace::ShaftBelow: y = shaftBottom - 2; break;
            }
            ClickAt(*dialog->Window(), w.x() + w.w() / 2, y);
            result = s.GetPosition();
            dialog->CloseWindow(IDCANCEL);
        });
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ScrollBar, RequestsMoveByTheTableAndClamp) {
    struct Case { int start; TScrollRequest request; int thumb; int expected; };
    const Case cases[] = {
        {50, SB_LINEUP, 0, 49},      {0, SB_LINEUP, 0, 0},         {100, SB_LINEDOWN, 0, 100},
        {95, SB_PAGEDOWN, 0, 100},   {7, SB_PAGEUP, 0, 0},         {50, SB_THUMBTRACK, 73, 73},
        {50, SB_THUMBPOSITION, 12, 12}, {50, SB_THUMBTRACK, 250, 100}, {50, SB_TOP, 0, 0},
        {50, SB_BOTTOM, 0, 100},     {42, SB_ENDSCROLL, 0, 42},
    };
    auto* dialog = new TSliderDialog;
    RunModal(dialog, [&](TDialog&) {
        TScrollBar& s = *dialog->slider;
        int low = -1, high = -1;
        s.GetRange(low, high);
        EXPECT_EQ(low, 0);
        EXPECT_EQ(high, 100);
        for (const Case& c : cases) {
            s.SetPosition(c.start);
            s.ScrollRequest(c.request, c.thumb);
            EXPECT_EQ(s.GetPosition(), c.expected) << "request " << c.request << " from " << c.start;
        }
        s.SetPosition(-5);
        EXPECT_EQ(s.GetPosition(), 0);
        s.SetPosition(1000);
        EXPECT_EQ(s.GetPosition(), 100);
        dialog->CloseWindow(IDCANCEL);
    });
}

// Range 20..60, line step 3, page step 15: every request follows the
// object's own range and steps, not the sliders' 0..100, 1 and 10.
TEST(ScrollBar, RequestsFollowTheObjectsOwnRangeAndSteps) {
    struct Case { int start; TScrollRequest request; int thumb; int expected; };
    const Case cases[] = {
        {40, SB_LINEUP, 0, 37},   {40, SB_LINEDOWN, 0, 43},      {40, SB_PAGEUP, 0, 25},
        {40, SB_PAGEDOWN, 0, 55}, {30, SB_PAGEUP, 0, 20},        {50, SB_PAGEDOWN, 0, 60},
        {21, SB_LINEUP, 0, 20},   {59, SB_LINEDOWN, 0, 60},      {40, SB_TOP, 0, 20},
        {40, SB_BOTTOM, 0, 60},   {40, SB_THUMBTRACK, 5, 20},    {40, SB_THUMBPOSITION, 99, 60},
        {40, SB_THUMBTRACK, 33, 33},
    };
    auto* dialog = new TSliderDialog;
    RunModal(dialog, [&](TDialog&) {
        TScrollBar& s = *dialog->slider;
        s.LineMagnitude = 3;
        s.PageMagnitude = 15;
        s.SetRange(20, 60);
        for (const Case& c : cases) {
            s.SetPosition(c.start);
            s.ScrollRequest(c.request, c.thumb);
            EXPECT_EQ(s.GetPosition(), c.expected) << "request " << c.request << " from " << c.start;
        }
        // The ends of ranges wholly above and wholly below the sliders' 0..100.
        struct End { int low, high; TScrollRequest request; int expected; };
        for (const End& e : {End{200, 300, SB_BOTTOM, 300}, End{200, 300, SB_TOP, 200}, End{-30, -10, SB_TOP, -30},
                             End{-30, -10, SB_BOTTOM, -10}}) {
            s.SetRange(e.low, e.high);
            s.SetPosition((e.low + e.high) / 2);
            s.ScrollRequest(e.request);
            EXPECT_EQ(s.GetPosition(), e.expected) << "request " << e.request << " on " << e.low << ".." << e.high;
        }
        dialog->CloseWindow(IDCANCEL);
    });
}

TEST(ScrollBar, ANewRangeClampsThePositionAndAReversedOneHoldsOnlyItsLowEnd) {
    struct Case { int start; int low, high; int position; int lowAfter, highAfter; };
    const Case cases[] = {
        {80, 0, 50, 50, 0, 50}, {10, 30, 90, 30, 30, 90}, {40, 20, 60, 40, 20, 60}, {40, 70, 10, 70, 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.start) + " to " + std::to_string(c.low) + ".." + std::to_string(c.high));
        auto* dialog = new TSliderDialog;
        RunModal(dialog, [&](TDialog&) {
            TScrollBar& s = *dialog->slider;
            s.SetPosition(c.start);
            s.SetRange(c.low, c.high);
            int low = -1, high = -1;
            s.GetRange(low, high);
            EXPECT_EQ(s.GetPosition(), c.position);
            EXPECT_EQ(low, c.lowAfter);
            EXPECT_EQ(high, c.highAfter);
            dialog->CloseWindow(IDCANCEL);
        });
    }
}

// The arrows step by the object's line step, the shaft and the page keys by
// its page step, also when they are not the sliders' 1 and 10. A page of 15
// on 20..60 or 0..100 is one the toolkit's own shaft step fell short of.
TEST(ScrollBar, ArrowsShaftAndPageKeysStepByTheObjectsOwnLineAndPage) {
    enum class TInput { UpArrow, DownArrow, ShaftAbove, ShaftBelow, PageUpKey, PageDownKey };
    struct Case { int low, high, start; TInput input; int expected; };
    const Case cases[] = {
        {20, 60, 40, TInput::UpArrow, 37},    {20, 60, 40, TInput::DownArrow, 43}, {20, 60, 21, TInput::UpArrow, 20},
        {20, 60, 40, TInput::ShaftAbove, 25}, {20, 60, 40, TInput::ShaftBelow, 55}, {20, 60, 55, TInput::ShaftBelow, 60},
        {0, 100, 50, TInput::ShaftAbove, 35}, {0, 100, 50, TInput::ShaftBelow, 65},
        {20, 60, 40, TInput::PageUpKey, 25},  {20, 60, 40, TInput::PageDownKey, 55}, {20, 60, 50, TInput::PageDownKey, 60},
        {20, 60, 24, TInput::PageUpKey, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high) + " start " + std::to_string(c.start) +
                     " input " + std::to_string(int(c.input)));
        auto* dialog = new TSliderDialog;
        int result = -1;
        RunModal(dialog, [&](TDialog&) {
            TScrollBar& s = *dialog->slider;
            s.LineMagnitude = 3;
            s.PageMagnitude = 15;
            s.SetRange(c.low, c.high);
            s.SetPosition(c.start);
            Fl::flush();
            Fl_Widget& w = *s.HWindow;
            int arrow = w.w();
            switch (c.input) {
                case TInput::UpArrow: ClickAt(*dialog->Window(), w.x() + w.w() / 2, w.y() + arrow / 2); break;
                case TInput::DownArrow: ClickAt(*dialog->Window(), w.x() + w.w() / 2, w.y() + w.h() - arrow / 2); break;
                case TInput::ShaftAbove: ClickAt(*dialog->Window(), w.x() + w.w() / 2, w.y() + arrow + 2); break;
                case TInput::ShaftBelow: ClickAt(*dialog->Window(), w.x() + w.w() / 2, w.y() + w.h() - arrow - 2); break;
                // Keys reach only the focused slider.
                case TInput::PageUpKey: w.take_focus(); PressKey(*dialog->Window(), FL_Page_Up); break;
                case TInput::PageDownKey: w.take_focus(); PressKey(*dialog->Window(), FL_Page_Down); break;
            }
            result = s.GetPosition();
            dialog->CloseWindow(IDCANCEL);
        });
        EXPECT_EQ(result, c.expected);
    }
}

TEST(ScrollBar, RedrawsOnlyWhenThePositionChanges) {
    // The sliders' page, and one whose thumb the layer sizes anew.
    for (int page : {10, 15}) {
        SCOPED_TRACE(page);
        auto* dialog = new TSliderDialog;
        RunModal(dialog, [&](TDialog&) {
            TScrollBar& s = *dialog->slider;
            s.PageMagnitude = page;
            s.SetRange(0, 100);
            s.SetPosition(30);
            Fl::flush();
            ASSERT_EQ(s.HWindow->damage(), 0);
            s.SetPosition(30);
            EXPECT_EQ(s.HWindow->damage(), 0);
            s.SetPosition(31);
            EXPECT_NE(s.HWindow->damage(), 0);
            dialog->CloseWindow(IDCANCEL);
        });
    }
}

TEST(ScrollBar, DraggingTheThumbToTheTopGivesZero) {
    auto* dialog = new TSliderDialog;
    int result = -1;
    RunModal(dialog, [&](TDialog&) {
        TScrollBar& s = *dialog->slider;
        s.SetPosition(50);
        Fl::flush();
        Fl_Widget& w = *s.HWindow;
        Fl_Window& window = *dialog->Window();
        int x = w.x() + w.w() / 2;
        int thumbY = w.y() + w.h() / 2;
        Fl::e_x = x;
        Fl::e_y = thumbY;
        Fl::e_state = FL_BUTTON1;
        Fl::handle(FL_PUSH, &window);
        Fl::e_y = w.y() - 40;  // past the top end
        Fl::handle(FL_DRAG, &window);
        Fl::e_state = 0;
        Fl::handle(FL_RELEASE, &window);
        result = s.GetPosition();
        dialog->CloseWindow(IDCANCEL);
    });
    EXPECT_EQ(result, 0);
}

}  // namespace
