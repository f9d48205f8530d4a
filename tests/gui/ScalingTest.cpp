// The display's scale factor: how it is read from the settings, every
// dialog's controls and the main window laid out at it, and the pictures
// drawn at it against the same pictures at 1x.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Browser_.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <memory>

#include "DisplayScale.h"
#include "GuiTestSupport.h"
#include "Module.h"
#include "ProgressPainter.h"
#include "StaticText.h"
#include "Window.h"

namespace {

// The factor for the test's scope; 1x again after it.
class TScaleForScope {
public:
    explicit TScaleForScope(int halves) { SetDisplayScaleHalves(halves); }
    ~TScaleForScope() { SetDisplayScaleHalves(2); }
    TScaleForScope(const TScaleForScope&) = delete;
    TScaleForScope& operator=(const TScaleForScope&) = delete;
};

TEST(DisplayScaleSettings, FactorIsXftDpiOver96TimesTheVariableToTheNearestHalfFromOneToFour) {
    struct Case { const char* variable; const char* resources; int halves; };
    const Case cases[] = {
        {nullptr, nullptr, 2},
        {"2", nullptr, 4},
        {"1.5", nullptr, 3},
        {nullptr, "Xft.dpi:\t192\n", 4},
        {nullptr, "Xft.dpi: 96\n", 2},
        {nullptr, "Xft.dpi: 144\n", 3},
        // Among other resources, as a desktop sets them.
        {nullptr, "Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 3},
        {nullptr, "Xcursor.size: 48\n", 2},
        // Both: the variable multiplies the dpi's factor.
        {"1.5", "Xft.dpi: 192\n", 6},
        {"2", "Xft.dpi: 48\n", 2},
        // To the nearest half; a quarter rounds up.
        {"1.2", nullptr, 2},
        {"1.25", nullptr, 3},
        {"1.74", nullptr, 3},
        {"1.75", nullptr, 4},
        {nullptr, "Xft.dpi: 100\n", 2},
        // Within 1 to 4.
        {"0.5", nullptr, 2},
        {"10", nullptr, 8},
        {nullptr, "Xft.dpi: 960\n", 8},
        // No positive number: 1.
        {"", nullptr, 2},
        {"abc", nullptr, 2},
        {"2x", nullptr, 2},
        {"0", nullptr, 2},
        {"-2", nullptr, 2},
        {"inf", nullptr, 2},
        {"nan", nullptr, 2},
        {"abc", "Xft.dpi: 192\n", 4},
        {"2", "Xft.dpi: lots\n", 4},
        {nullptr, "Xft.dpi: -192\n", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleHalvesFromSettings(c.variable, c.resources), c.halves)
            << (c.variable ? c.variable : "(unset)") << " / " << (c.resources ? c.resources : "(none)");
}

struct TRect {
    int x, y, w, h;
    bool operator==(const TRect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TRect& r) {
    return out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
TRect RectOf(const Fl_Widget& widget) { return {widget.x(), widget.y(), widget.w(), widget.h()}; }

// The text size a control draws with, whatever its kind.
// A list's scroll bar width; 0 for other controls.
int ScrollBarWidthOf(Fl_Widget& widget) {
    auto* list = dynamic_cast<Fl_Browser_*>(&widget);
    return list ? (list->scrollbar_size() ? list->scrollbar_size() : Fl::scrollbar_size()) : 0;
}

int TextSizeOf(Fl_Widget& widget) {
    if (auto* input = dynamic_cast<Fl_Input*>(&widget)) return input->textsize();
    if (auto* list = dynamic_cast<Fl_Browser_*>(&widget)) return list->textsize();
    return widget.labelsize();
}

bool ShowsText(const TControlTemplate& c) {
    return c.kind != TControlKind::BlackFrame && c.kind != TControlKind::Icon &&
           c.kind != TControlKind::VerticalScrollBar && c.kind != TControlKind::HorizontalScrollBar;
}

// What a dialog's window and controls are once built.
struct TBuiltDialog {
    TRect window;
    std::vector<TRect> controls;
    std::vector<int> textSizes;
    std::vector<int> scrollBarWidths;
    // Of the first control that shows text.
    int fontSize = 0;
};

TBuiltDialog BuildDialog(const std::string& name, int halves) {
    TScaleForScope scale(halves);
    TDialog dialog(nullptr, name.c_str());
    EXPECT_TRUE(dialog.Create(TestModule())) << name;
    TBuiltDialog built;
    Fl_Window* window = dialog.Window();
    if (!window) return built;
    built.window = RectOf(*window);
    for (int i = 0; i < window->children(); ++i) {
        built.controls.push_back(RectOf(*window->child(i)));
        built.textSizes.push_back(TextSizeOf(*window->child(i)));
        built.scrollBarWidths.push_back(ScrollBarWidthOf(*window->child(i)));
        if (built.fontSize == 0 && ShowsText(dialog.Template()->controls[std::size_t(i)]))
            built.fontSize = built.textSizes.back();
    }
    return built;
}

// The widest a text of the template grows from the 1x size to the size,
// against its 1x width.
double LargestGrowth(const TDialogTemplate& layout, int oneXSize, int size) {
    double largest = 0;
    for (const TControlTemplate& c : layout.controls) {
        if (!ShowsText(c) || c.text.empty()) continue;
        fl_font(FL_HELVETICA, oneXSize);
        double oneX = fl_width(c.text.c_str());
        fl_font(FL_HELVETICA, size);
        largest = std::max(largest, fl_width(c.text.c_str()) / oneX);
    }
    return largest;
}

// The dialog's font at the factor is the factor times the 1x size, to the
// nearest pixel, unless some text would then grow more than the factor
// (and wrap where it fills its box at 1x): then the largest size at which
// none does.
void ExpectTextsKeepTheirWidths(const TDialogTemplate& layout, int oneXSize, int size, double factor) {
    long nearest = std::lround(oneXSize * factor);
    EXPECT_LE(size, nearest);
    EXPECT_LE(LargestGrowth(layout, oneXSize, size), factor) << "at size " << size;
    if (size < nearest) {
        EXPECT_GT(LargestGrowth(layout, oneXSize, size + 1), factor) << "at size " << size + 1;
    }
    // Never far below: two pixels at most for the script's texts.
    EXPECT_GE(size, nearest - 2);
}

// Dialog units times 2 pixels times the factor: a whole number at every half step.
int Expected(int dialogUnits, double factor) {
    double pixels = dialogUnits * 2 * factor;
    EXPECT_EQ(pixels, std::floor(pixels));
    return int(pixels);
}

TEST(ScaledLayout, EveryControlOfEveryDialogIsItsTemplateRectangleTimesTheFactor) {
    const auto& dialogs = TestModule()->resources.dialogs;
    ASSERT_GE(dialogs.size(), 5u) << "the About box, both dialogs and both file dialogs";
    for (int halves : {2, 3, 4, 5, 8}) {
        double factor = halves / 2.0;
        for (const auto& [name, layout] : dialogs) {
            SCOPED_TRACE(name + " at " + std::to_string(factor));
            TBuiltDialog oneX = BuildDialog(name, 2);
            TBuiltDialog scaled = BuildDialog(name, halves);
            TRect window{Expected(layout.x, factor), Expected(layout.y, factor), Expected(layout.width, factor),
                         Expected(layout.height, factor)};
            EXPECT_EQ(scaled.window, window);
            ASSERT_EQ(scaled.controls.size(), layout.controls.size());
            for (std::size_t i = 0; i < layout.controls.size(); ++i) {
                const TControlTemplate& c = layout.controls[i];
                SCOPED_TRACE("control " + std::to_string(i) + " \"" + c.text + "\"");
                TRect fromTemplate{Expected(c.x, factor), Expected(c.y, factor), Expected(c.width, factor),
                                   Expected(c.height, factor)};
                EXPECT_EQ(scaled.controls[i], fromTemplate);
                const TRect& small = oneX.controls[i];
                TRect fromOneX{int(small.x * factor), int(small.y * factor), int(small.w * factor),
                               int(small.h * factor)};
                EXPECT_EQ(scaled.controls[i], fromOneX);
                bool showsText = ShowsText(c);
                EXPECT_EQ(scaled.scrollBarWidths[i], int(oneX.scrollBarWidths[i] * factor));
                if (showsText) {
                    EXPECT_EQ(scaled.textSizes[i], scaled.fontSize) << "one size for the dialog";
                }
            }
            ExpectTextsKeepTheirWidths(layout, oneX.fontSize, scaled.fontSize, factor);
        }
    }
}

struct TBuiltMainWindow {
    TRect window;
    std::vector<TRect> barHeights;  // y and height of each bar; x and w zero
    std::vector<int> textSizes;     // of the bar and of each of its items
};

TBuiltMainWindow BuildMainWindow(int halves) {
    TScaleForScope scale(halves);
    TWindow main(nullptr, "Tavrelle");
    main.AssignMenu("COMMANDS");
    EXPECT_TRUE(main.Create(TestModule()));
    TBuiltMainWindow built;
    Fl_Window* window = main.Window();
    if (!window) return built;
    built.window = RectOf(*window);
    for (Fl_Menu_Bar* bar : MenuBars(*window)) {
        built.barHeights.push_back({0, bar->y(), 0, bar->h()});
        built.textSizes.push_back(bar->textsize());
        for (const Fl_Menu_Item* item = bar->menu(); item && item->text; item = item->next())
            built.textSizes.push_back(item->labelsize());
    }
    return built;
}

TEST(ScaledLayout, MainWindowSizeMenuBarAndMenuTextAreTheFactorTimes) {
    TBuiltMainWindow oneX = BuildMainWindow(2);
    ASSERT_EQ(oneX.barHeights.size(), 2u) << "the commands, then Help at the right end";
    for (int halves : {3, 4, 6}) {
        double factor = halves / 2.0;
        SCOPED_TRACE(factor);
        TBuiltMainWindow scaled = BuildMainWindow(halves);
        EXPECT_EQ(scaled.window.w, int(oneX.window.w * factor));
        EXPECT_EQ(scaled.window.h, int(oneX.window.h * factor));
        ASSERT_EQ(scaled.barHeights.size(), oneX.barHeights.size()) << "as many rows as at 1x";
        for (std::size_t i = 0; i < oneX.barHeights.size(); ++i) {
            EXPECT_EQ(scaled.barHeights[i].y, int(oneX.barHeights[i].y * factor));
            EXPECT_EQ(scaled.barHeights[i].h, int(oneX.barHeights[i].h * factor));
        }
        ASSERT_EQ(scaled.textSizes.size(), oneX.textSizes.size());
        for (std::size_t i = 0; i < oneX.textSizes.size(); ++i)
            EXPECT_EQ(scaled.textSizes[i], std::lround(oneX.textSizes[i] * factor)) << "size " << i;
    }
}

// What a dialog shows in an area of its 1x layout, after draw ran on it.
struct TPicture {
    TPixels pixels;
    int halves = 2;
};

TPicture ShowDialog(const std::string& name, int halves, int x, int y, int w, int h,
                    const std::function<void(Fl_Window&)>& draw = {}) {
    TScaleForScope scale(halves);
    TDialog dialog(nullptr, name.c_str());
    EXPECT_TRUE(dialog.Create(TestModule())) << name;
    Fl_Window* window = dialog.Window();
    if (!window) return {};
    ShowAndWait(*window);
    if (draw) draw(*window);
    double factor = halves / 2.0;
    int left = int(x * factor), top = int(y * factor);
    return {ReadPixels(*window, left, top, int((x + w) * factor) - left, int((y + h) * factor) - top), halves};
}

// The 1x pixel whose enlargement covers the display pixel: the one l with
// floor(l x factor) <= pixel < floor((l + 1) x factor).
int OneXPixelOf(int pixel, double factor) { return int(std::ceil((pixel + 1) / factor)) - 1; }

// Every pixel of the scaled picture is the 1x pixel it enlarges.
void ExpectEnlargementOf(const TPicture& oneX, const TPicture& scaled) {
    double factor = scaled.halves / 2.0;
    int mismatches = 0;
    const TPixels& p = scaled.pixels;
    for (int y = p.y; y < p.y + p.h; ++y) {
        for (int x = p.x; x < p.x + p.w; ++x) {
            std::uint32_t expected = oneX.pixels.At(OneXPixelOf(x, factor), OneXPixelOf(y, factor));
            if (p.At(x, y) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << p.At(x, y) << ", 1x pixel "
                              << std::dec << OneXPixelOf(x, factor) << "," << OneXPixelOf(y, factor) << " is "
                              << std::hex << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(ScaledDrawing, TheProgressBarAndItsFrameAreThe1xPictureWithEachPixelEnlarged) {
    const TDialogTemplate& status = *TestModule()->resources.FindDialog("DIALOG_STATUS");
    const TControlTemplate* frame = nullptr;
    for (const TControlTemplate& c : status.controls)
        if (c.kind == TControlKind::BlackFrame && (!frame || c.y > frame->y)) frame = &c;
    ASSERT_NE(frame, nullptr);
    // The frame in 1x pixels, with a margin of three beside and below it
    // (the texts above end on its top line), and the bar inside it.
    int x = 2 * frame->x - 3, y = 2 * frame->y, w = 2 * frame->width + 6, h = 2 * frame->height + 3;
    auto bar = [&](double progress) -> std::function<void(Fl_Window&)> {
        if (progress == 0) return nullptr;
        return [=](Fl_Window& window) {
            TProgressPainter painter(std::int16_t(2 * frame->x + 1), std::int16_t(2 * frame->y + 1),
                                     std::int16_t(2 * (frame->y + frame->height)));
            painter.PreparePainter(&window);
            painter.DrawProgress(progress);
            painter.ReleasePainter(&window);
        };
    };
    // Nothing drawn, the end of the design, the end, past the end.
    for (double progress : {0.0, 20.0, 100.0, 101.92}) {
        TPicture oneX = ShowDialog("DIALOG_STATUS", 2, x, y, w, h, bar(progress));
        ASSERT_FALSE(ColumnsOf(oneX.pixels, 2 * frame->y, kBlack).empty()) << "the frame's top line shows";
        // Larger factors put the dialog past the test screen's right edge.
        for (int halves : {3, 4}) {
            SCOPED_TRACE("progress " + std::to_string(progress) + " at " + std::to_string(halves / 2.0));
            ExpectEnlargementOf(oneX, ShowDialog("DIALOG_STATUS", halves, x, y, w, h,
                                                 bar(progress)));
        }
    }
}

TEST(ScaledDrawing, TheAboutBoxFrameIsThe1xFrameWithEachPixelEnlarged) {
    const TDialogTemplate& about = *TestModule()->resources.FindDialog("DIALOG_ABOUT");
    int w = 2 * about.width, h = 2 * about.height;
    // The bands along each edge, clear of the icon, the texts and the button.
    const TRect bands[] = {{0, 0, w, 8}, {0, h - 8, w, 8}, {0, 0, 8, h}, {w - 8, 0, 8, h}};
    for (const TRect& band : bands) {
        TPicture oneX = ShowDialog("DIALOG_ABOUT", 2, band.x, band.y, band.w, band.h);
        for (int halves : {3, 4}) {
            SCOPED_TRACE(::testing::Message() << "band " << band << " at " << halves / 2.0);
            ExpectEnlargementOf(oneX, ShowDialog("DIALOG_ABOUT", halves, band.x, band.y, band.w, band.h));
        }
    }
}

}  // namespace

namespace {

// A message box's window and its controls, in the order it makes them.
std::vector<TRect> MessageBoxAt(int halves, std::vector<int>& textSizes) {
    TScaleForScope scale(halves);
    std::vector<TRect> rects;
    WhenBoxShows("File Error", [&](Fl_Window& box) {
        rects.push_back(RectOf(box));
        for (int i = 0; i < box.children(); ++i) {
            rects.push_back(RectOf(*box.child(i)));
            textSizes.push_back(box.child(i)->labelsize());
        }
        box.hide();
    });
    MessageBox(nullptr, "Input file cannot be opened", "File Error", MB_ICONEXCLAMATION);
    return rects;
}

TEST(ScaledLayout, MessageBoxIconButtonMarginsAndTextAreTheFactorTimes) {
    std::vector<int> oneXSizes, twoXSizes;
    std::vector<TRect> oneX = MessageBoxAt(2, oneXSizes);
    std::vector<TRect> twoX = MessageBoxAt(4, twoXSizes);
    ASSERT_EQ(oneX.size(), 4u) << "the box, its icon, its text and OK";
    ASSERT_EQ(twoX.size(), oneX.size());
    // One line of text beside the icon: the height is margins, icon and button.
    EXPECT_EQ(twoX[0].h, 2 * oneX[0].h);
    EXPECT_GE(twoX[0].w, 2 * oneX[0].w);
    const TRect& icon = oneX[1];
    EXPECT_EQ(twoX[1], (TRect{2 * icon.x, 2 * icon.y, 2 * icon.w, 2 * icon.h}));
    EXPECT_EQ(twoX[2].x, 2 * oneX[2].x);
    EXPECT_EQ(twoX[2].y, 2 * oneX[2].y);
    const TRect& ok = oneX[3];
    EXPECT_EQ(twoX[3].y, 2 * ok.y);
    EXPECT_EQ(twoX[3].w, 2 * ok.w);
    EXPECT_EQ(twoX[3].h, 2 * ok.h);
    // Still centred.
    EXPECT_LE(std::abs(twoX[3].x + twoX[3].w / 2 - twoX[0].w / 2), 1);
    ASSERT_EQ(twoXSizes.size(), oneXSizes.size());
    for (std::size_t i = 0; i < oneXSizes.size(); ++i) EXPECT_EQ(twoXSizes[i], 2 * oneXSizes[i]) << "control " << i;
}

}  // namespace
