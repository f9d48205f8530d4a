// The frequency adjustment dialog: sliders start from the session's levels,
// only OK stores them, Flat centres them, mouse clicks move them by the
// table, and the keyboard reaches every slider and moves only the focused one.
#include <gtest/gtest.h>
#include <FL/Fl.H>

#include <algorithm>
#include <string>

#include "CommandIds.h"
#include "FreqAdjustDialog.h"
#include "GuiTestSupport.h"

namespace {

class FreqAdjustDialogTest : public ::testing::Test {
protected:
    void SetLevels(std::initializer_list<int> levels) {
        int i = 0;
        for (int level : levels) session.levels[i++] = std::int16_t(level);
    }
    std::vector<int> Levels() const { return {session.levels.begin(), session.levels.end()}; }

    int Run(const std::function<void(TFreqAdjustDialog&)>& action) {
        auto* dialog = new TFreqAdjustDialog(nullptr, "DIALOG_FADJ", session);
        return RunModal(dialog, [&](TDialog&) {
            shown.clear();
            for (TScrollBar* s : dialog->sliders) shown.push_back(s->GetPosition());
            action(*dialog);
        });
    }
    static void Click(TFreqAdjustDialog& d, int id) { ClickWidget(*d.GetItemHandle(id)); }
    void ClickFlat(TFreqAdjustDialog& d) {
        Click(d, ID_FLAT);
        stayedOpenAfterFlat = stayedOpenAfterFlat && !d.HasEnded();
    }

    TSession session;
    std::vector<int> shown;
    bool stayedOpenAfterFlat = true;
};

TEST_F(FreqAdjustDialogTest, SlidersStartFromTheSessionLevels) {
    SetLevels({0, 10, 20, 30, 40, 60, 70, 80, 100});
    Run([](TFreqAdjustDialog& d) { Click(d, ID_CANCEL_FADJ); });
    EXPECT_EQ(shown, (std::vector<int>{0, 10, 20, 30, 40, 60, 70, 80, 100}));
}

TEST_F(FreqAdjustDialogTest, OnlyOkStores) {
    const std::vector<int> earlier{5, 15, 25, 35, 45, 55, 65, 75, 85};
    struct Case { const char* name; std::function<void(TFreqAdjustDialog&)> action; std::vector<int> stored; };
    const Case cases[] = {
        {"Flat then Cancel", [this](TFreqAdjustDialog& d) { ClickFlat(d); Click(d, ID_CANCEL_FADJ); }, earlier},
        {"Flat then OK", [this](TFreqAdjustDialog& d) { ClickFlat(d); Click(d, ID_OK_FADJ); },
         std::vector<int>(9, 50)},
        {"moved then Escape", [](TFreqAdjustDialog& d) { d.sliders[3]->SetPosition(99); PressKey(*d.Window(), FL_Escape); },
         earlier},
        {"moved then Close", [](TFreqAdjustDialog& d) { d.sliders[3]->SetPosition(99); CloseByWindowManager(*d.Window()); },
         earlier},
        {"untouched OK", [](TFreqAdjustDialog& d) { Click(d, ID_OK_FADJ); }, earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::copy(earlier.begin(), earlier.end(), session.levels.begin());
        stayedOpenAfterFlat = true;
        Run(c.action);
        EXPECT_TRUE(stayedOpenAfterFlat);
        EXPECT_EQ(Levels(), c.stored);
    }
}

TEST_F(FreqAdjustDialogTest, FlatCentresEverySliderAndKeepsTheDialogOpen) {
    SetLevels({0, 100, 0, 100, 0, 100, 0, 100, 0});
    std::vector<int> afterFlat;
    bool open = false;
    Run([&](TFreqAdjustDialog& d) {
        Click(d, ID_FLAT);
        open = !d.HasEnded();
        for (TScrollBar* s : d.sliders) afterFlat.push_back(s->GetPosition());
        Click(d, ID_CANCEL_FADJ);
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(afterFlat, std::vector<int>(9, 50));
    EXPECT_EQ(Levels(), (std::vector<int>{0, 100, 0, 100, 0, 100, 0, 100, 0}));
}

TEST_F(FreqAdjustDialogTest, MouseOnTheSlidersThenOkStoresTheClampedPositions) {
    SetLevels({95, 0, 50, 50, 50, 50, 50, 50, 50});
    Run([](TFreqAdjustDialog& d) {
        Fl_Window& window = *d.Window();
        auto shaftBelow = [&](int i) {
            Fl_Widget& w = *d.sliders[i]->HWindow;
            ClickAt(window, w.x() + w.w() / 2, w.y() + w.h() - w.w() - 2);
        };
        auto upArrow = [&](int i) {
            Fl_Widget& w = *d.sliders[i]->HWindow;
            ClickAt(window, w.x() + w.w() / 2, w.y() + w.w() / 2);
        };
        shaftBelow(0);  // 95 -> 100, not 105
        upArrow(1);     // 0 stays 0
        upArrow(5);     // 50 -> 49
        shaftBelow(8);  // 50 -> 60
        Click(d, ID_OK_FADJ);
    });
    EXPECT_EQ(Levels(), (std::vector<int>{100, 0, 50, 50, 50, 49, 50, 50, 60}));
}

void PressKeyWith(Fl_Window& window, int key, int state) {
    Fl::e_keysym = key;
    Fl::e_state = state;
    static char none[] = "";
    Fl::e_text = none;
    Fl::e_length = 0;
    Fl::handle(FL_KEYBOARD, &window);
    Fl::e_state = 0;
}

// The pointer rests over the widget, as FLTK learns it from a motion.
void PointAt(Fl_Window& window, Fl_Widget& widget) {
    Fl::e_x = widget.x() + widget.w() / 2;
    Fl::e_y = widget.y() + widget.h() / 2;
    Fl::e_x_root = window.x_root() + Fl::e_x;
    Fl::e_y_root = window.y_root() + Fl::e_y;
    Fl::handle(FL_MOVE, &window);
}

void TurnWheel(Fl_Window& window, int x, int y, int notches) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window.x_root() + x;
    Fl::e_y_root = window.y_root() + y;
    Fl::e_dx = 0;
    Fl::e_dy = notches;
    Fl::handle(FL_MOUSEWHEEL, &window);
}

int SliderId(int band) { return ID_FIRST_SLIDER + band; }

// The keys on the focused slider, from positions the template's steps give:
// a line is 1, a page 10, Home the top (0) and End the bottom (100).
TEST_F(FreqAdjustDialogTest, OnlyTheFocusedSliderAnswersTheKeys) {
    struct Case { int band; int start; int key; int expected; };
    const Case cases[] = {
        {0, 50, FL_Up, 49},        {1, 50, FL_Down, 51},       {2, 50, FL_Page_Up, 40},  {3, 50, FL_Page_Down, 60},
        {4, 50, FL_Home, 0},       {5, 50, FL_End, 100},       {6, 0, FL_Up, 0},         {7, 100, FL_Down, 100},
        {8, 95, FL_Page_Down, 100}, {8, 5, FL_Page_Up, 0},     {0, 100, FL_Home, 0},     {4, 0, FL_End, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("band " + std::to_string(c.band) + " key " + std::to_string(c.key));
        std::vector<int> start(9, 30);
        start[std::size_t(c.band)] = c.start;
        std::copy(start.begin(), start.end(), session.levels.begin());
        std::vector<int> after;
        Run([&](TFreqAdjustDialog& d) {
            ASSERT_TRUE(d.GetItemHandle(SliderId(c.band))->take_focus());
            // The pointer over another slider changes nothing.
            PointAt(*d.Window(), *d.GetItemHandle(SliderId((c.band + 4) % 9)));
            PressKey(*d.Window(), c.key);
            for (TScrollBar* s : d.sliders) after.push_back(s->GetPosition());
            Click(d, ID_CANCEL_FADJ);
        });
        std::vector<int> expected = start;
        expected[std::size_t(c.band)] = c.expected;
        EXPECT_EQ(after, expected);
    }
}

TEST_F(FreqAdjustDialogTest, WithTheFocusOnAButtonTheKeysMoveNoSlider) {
    for (int key : {FL_Up, FL_Down, FL_Page_Up, FL_Page_Down, FL_Home, FL_End}) {
        SCOPED_TRACE("key " + std::to_string(key));
        SetLevels({50, 50, 50, 50, 50, 50, 50, 50, 50});
        std::vector<int> after;
        bool open = false;
        Run([&](TFreqAdjustDialog& d) {
            EXPECT_EQ(Fl::focus(), d.GetItemHandle(ID_CANCEL_FADJ)) << "the first tab stop has the focus";
            PointAt(*d.Window(), *d.GetItemHandle(SliderId(3)));
            PressKey(*d.Window(), key);
            open = !d.HasEnded();
            for (TScrollBar* s : d.sliders) after.push_back(s->GetPosition());
            Click(d, ID_CANCEL_FADJ);
        });
        EXPECT_TRUE(open);
        EXPECT_EQ(after, std::vector<int>(9, 50));
    }
}

// Tab goes Cancel, OK, Flat, then the sliders from 31 to 8000 Hz; the arrow
// keys a control leaves unused move among the buttons or among the sliders.
TEST_F(FreqAdjustDialogTest, TabShiftTabAndTheArrowsMoveTheFocus) {
    struct Case { int from; int key; int state; int to; };
    const Case cases[] = {
        {ID_CANCEL_FADJ, FL_Tab, 0, ID_OK_FADJ},       {ID_FLAT, FL_Tab, 0, SliderId(0)},
        {SliderId(4), FL_Tab, 0, SliderId(5)},         {SliderId(8), FL_Tab, 0, ID_CANCEL_FADJ},
        {ID_CANCEL_FADJ, FL_Tab, FL_SHIFT, SliderId(8)}, {SliderId(0), FL_Tab, FL_SHIFT, ID_FLAT},
        {SliderId(1), FL_Right, 0, SliderId(2)},       {SliderId(8), FL_Right, 0, SliderId(0)},
        {SliderId(0), FL_Left, 0, SliderId(8)},        {ID_CANCEL_FADJ, FL_Right, 0, ID_OK_FADJ},
        {ID_FLAT, FL_Right, 0, ID_CANCEL_FADJ},        {ID_CANCEL_FADJ, FL_Left, 0, ID_FLAT},
        {ID_OK_FADJ, FL_Down, 0, ID_OK_FADJ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(c.from) + " key " + std::to_string(c.key));
        int to = 0;
        std::vector<int> after;
        Run([&](TFreqAdjustDialog& d) {
            ASSERT_TRUE(d.GetItemHandle(c.from)->take_focus());
            PressKeyWith(*d.Window(), c.key, c.state);
            for (int id : {ID_CANCEL_FADJ, ID_OK_FADJ, ID_FLAT, SliderId(0), SliderId(1), SliderId(2), SliderId(3),
                           SliderId(4), SliderId(5), SliderId(6), SliderId(7), SliderId(8)})
                if (Fl::focus() == d.GetItemHandle(id)) to = id;
            for (TScrollBar* s : d.sliders) after.push_back(s->GetPosition());
            Click(d, ID_CANCEL_FADJ);
        });
        EXPECT_EQ(to, c.to);
        EXPECT_EQ(after, std::vector<int>(9, 50)) << "moving the focus moves no slider";
    }
}

TEST_F(FreqAdjustDialogTest, AClickOnASliderGivesItTheKeys) {
    SetLevels({50, 50, 50, 50, 50, 50, 50, 50, 50});
    Run([](TFreqAdjustDialog& d) {
        Fl_Widget& w = *d.sliders[6]->HWindow;
        ClickAt(*d.Window(), w.x() + w.w() / 2, w.y() + w.w() / 2);  // the upper arrow: 49
        PressKey(*d.Window(), FL_Up);                                 // 48
        Click(d, ID_OK_FADJ);
    });
    EXPECT_EQ(Levels(), (std::vector<int>{50, 50, 50, 50, 50, 50, 48, 50, 50}));
}

// One line per notch, down as the lower arrow goes; only over a slider.
TEST_F(FreqAdjustDialogTest, TheWheelMovesTheSliderUnderThePointer) {
    struct Case { int band; int notches; int expected; };
    const Case cases[] = {{0, 1, 51}, {8, -1, 49}, {4, 3, 53}, {2, -2, 48}, {5, 60, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE("band " + std::to_string(c.band));
        SetLevels({50, 50, 50, 50, 50, 50, 50, 50, 50});
        std::vector<int> after;
        Run([&](TFreqAdjustDialog& d) {
            Fl_Widget& w = *d.sliders[c.band]->HWindow;
            int steps = c.notches < 0 ? -c.notches : c.notches;
            for (int i = 0; i < steps; ++i) TurnWheel(*d.Window(), w.x() + w.w() / 2, w.y() + w.h() / 2, c.notches < 0 ? -1 : 1);
            // Between two sliders, and over a button: nothing moves.
            TurnWheel(*d.Window(), w.x() + w.w() + 4, w.y() + w.h() / 2, 1);
            Fl_Widget& ok = *d.GetItemHandle(ID_OK_FADJ);
            TurnWheel(*d.Window(), ok.x() + 2, ok.y() + 2, -1);
            for (TScrollBar* s : d.sliders) after.push_back(s->GetPosition());
            Click(d, ID_CANCEL_FADJ);
        });
        std::vector<int> expected(9, 50);
        expected[std::size_t(c.band)] = c.expected;
        EXPECT_EQ(after, expected);
    }
}

// A dotted black line inside the thumb marks the focused slider, and only it.
TEST_F(FreqAdjustDialogTest, TheFocusedSliderShowsADottedMarkInItsThumb) {
    Run([](TFreqAdjustDialog& d) {
        Fl_Window& window = *d.Window();
        auto shot = [&](int band) {
            Fl::flush();
            Fl_Widget& w = *d.sliders[band]->HWindow;
            return ReadPixels(window, w.x(), w.y(), w.w(), w.h());
        };
        ASSERT_TRUE(d.GetItemHandle(ID_CANCEL_FADJ)->take_focus());
        TPixels plain = shot(2), neighbourPlain = shot(3);
        ASSERT_TRUE(d.GetItemHandle(SliderId(2))->take_focus());
        TPixels focused = shot(2), neighbourAfter = shot(3);
        EXPECT_EQ(neighbourPlain.rgb, neighbourAfter.rgb);
        // The thumb at 50 sits in the middle of the shaft, between the two
        // arrows (each as tall as the bar is wide).
        Fl_Widget& w = *d.sliders[2]->HWindow;
        int middle = w.y() + w.h() / 2, arrow = w.w();
        int changed = 0, black = 0, outsideThumb = 0;
        for (int y = w.y(); y < w.y() + w.h(); ++y)
            for (int x = w.x(); x < w.x() + w.w(); ++x) {
                if (plain.At(x, y) == focused.At(x, y)) continue;
                ++changed;
                black += focused.At(x, y) == kBlack;
                outsideThumb += y < middle - arrow || y > middle + arrow;
            }
        EXPECT_GE(changed, 10);
        EXPECT_EQ(black, changed);
        EXPECT_EQ(outsideThumb, 0);
        // Every other pixel of a line: dotted.
        std::vector<int> row;
        for (int y = middle - arrow; y <= middle + arrow && row.empty(); ++y) {
            for (int x = w.x(); x < w.x() + w.w(); ++x)
                if (plain.At(x, y) != focused.At(x, y)) row.push_back(x);
            if (row.size() < 3) row.clear();
        }
        ASSERT_GE(row.size(), 3u);
        for (std::size_t i = 1; i < row.size(); ++i) EXPECT_EQ(row[i] - row[i - 1], 2);
        Click(d, ID_CANCEL_FADJ);
    });
}

TEST_F(FreqAdjustDialogTest, TopOfASliderIsPositionZero) {
    Run([](TFreqAdjustDialog& d) {
        TScrollBar& s = *d.sliders[0];
        s.SetPosition(0);
        Fl::flush();
        TPixels top = ReadPixels(*d.Window(), s.HWindow->x(), s.HWindow->y(), s.HWindow->w(), s.HWindow->h());
        s.SetPosition(100);
        Fl::flush();
        TPixels bottom = ReadPixels(*d.Window(), s.HWindow->x(), s.HWindow->y(), s.HWindow->w(), s.HWindow->h());
        // The thumb moved from just below the upper arrow to above the lower one.
        int arrow = s.HWindow->w();
        int mid = s.HWindow->x() + arrow / 2;
        EXPECT_NE(top.At(mid, s.HWindow->y() + arrow + 4), bottom.At(mid, s.HWindow->y() + arrow + 4));
        Click(d, ID_CANCEL_FADJ);
    });
}

}  // namespace
