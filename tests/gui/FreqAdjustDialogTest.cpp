// The frequency adjustment dialog: sliders start from the session's levels,
// only OK stores them, Flat centres them, and mouse clicks move them by the table.
#include <gtest/gtest.h>
#include <FL/Fl.H>

#include <algorithm>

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

TEST_F(FreqAdjustDialogTest, PageKeysMoveASliderAsFarAsAShaftClick) {
    struct Case { int start; int key; int expected; };
    const Case cases[] = {
        {50, FL_Page_Down, 60}, {50, FL_Page_Up, 40}, {95, FL_Page_Down, 100},
        {5, FL_Page_Up, 0},     {0, FL_Page_Down, 10}, {100, FL_Page_Up, 90},
    };
    for (const Case& c : cases) {
        SetLevels({c.start, c.start, c.start, c.start, c.start, c.start, c.start, c.start, c.start});
        std::vector<int> after;
        Run([&](TFreqAdjustDialog& d) {
            PressKey(*d.Window(), c.key);
            for (TScrollBar* s : d.sliders) after.push_back(s->GetPosition());
            Click(d, ID_CANCEL_FADJ);
        });
        // The key goes to one slider; which one is the toolkit's choice.
        auto moved = std::count_if(after.begin(), after.end(), [&](int p) { return p != c.start; });
        EXPECT_EQ(moved, 1) << "key " << c.key << " from " << c.start;
        EXPECT_EQ(std::count(after.begin(), after.end(), c.expected), 1) << "key " << c.key << " from " << c.start;
    }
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
