// The progress bar's pixels on a real window: where each progress value
// ends the bar, and that the bar never passes its frame.

#include <gtest/gtest.h>
#include "GuiTestSupport.h"
#include "ProgressPainter.h"

namespace {

class ProgressPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<Fl_Window>(546, 262);
        window_->color(FL_WHITE);
        window_->end();
        ShowAndWait(*window_);
    }
    // Blue columns of each bar row after the given calls; checks that every
    // row from 121 to 138 has the same and rows 120 and 139 have none.
    std::vector<int> BarAfter(std::initializer_list<double> progresses) {
        TProgressPainter painter(37, 121, 140);
        painter.PreparePainter(window_.get());
        for (double p : progresses) painter.DrawProgress(p);
        painter.ReleasePainter(window_.get());
        TPixels p = ReadPixels(*window_, 0, 110, 546, 40);
        std::vector<int> columns = ColumnsOf(p, 121, kBlue);
        for (int y = 122; y <= 138; ++y) EXPECT_EQ(ColumnsOf(p, y, kBlue), columns) << "row " << y;
        EXPECT_TRUE(ColumnsOf(p, 120, kBlue).empty());
        EXPECT_TRUE(ColumnsOf(p, 139, kBlue).empty());
        return columns;
    }
    static std::vector<int> Span(int first, int last) {
        std::vector<int> columns;
        for (int x = first; x <= last; ++x) columns.push_back(x);
        return columns;
    }
    std::unique_ptr<Fl_Window> window_;
};

TEST_F(ProgressPainterTest, ProgressValuesEndTheBarAtTheirColumns) {
    struct Case { double progress; int lastColumn; };  // -1: nothing drawn
    const Case cases[] = {
        {0.3125, -1}, {0.625, 37}, {20.0, 129}, {50.0, 270}, {100.0, 505},
        // Above 100 the bar stays inside its frame.
        {101.92, 505}, {1e9, 505},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<int> columns = BarAfter({c.progress});
        EXPECT_EQ(columns, c.lastColumn < 0 ? std::vector<int>{} : Span(37, c.lastColumn)) << c.progress;
    }
}

TEST_F(ProgressPainterTest, NothingIsDrawnBeforeTheFirstStepAndHandlesAreGivenBack) {
    int dcs = HeldDeviceContexts(), brushes = HeldBrushes();
    EXPECT_TRUE(BarAfter({}).empty());
    EXPECT_EQ(HeldDeviceContexts(), dcs);
    EXPECT_EQ(HeldBrushes(), brushes);
}

TEST_F(ProgressPainterTest, TheBarOnlyGrowsOverItsEarlierSteps) {
    EXPECT_EQ(BarAfter({0.3125, 0.625, 10.0, 20.0, 60.0}), Span(37, 317));
}

}  // namespace
