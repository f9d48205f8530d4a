// The status dialog on real windows: the session's names it shows and runs
// with, a run seen from inside (format line and bar while the loop waits),
// each failure's box, and that no file, device context or brush outlives a
// run.
#include <gtest/gtest.h>
#include <FL/Fl.H>

#include <sched.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "CommandIds.h"
#include "CoresForRun.h"
#include "GuiTestSupport.h"
#include "Module.h"
#include "StaticText.h"
#include "StatusDialog.h"

namespace {

// What a run looked like while it went on.
struct TRunView {
    std::vector<double> progress;
    std::vector<int> barAt20;         // blue columns of row 121 at 20 %
    std::vector<int> barAtEnd;        // ... after the last step
    std::vector<std::vector<int>> barEachStep;
    bool drawnOnlyOnTheRunsThread = true;
    std::size_t threadsAt20 = 0, mostThreads = 0;  // the process's threads while drawing
    bool formatShownAt20 = false;     // dark pixels in control 117
    std::string formatText;
    std::vector<std::string> boxTexts;
    bool barEmptyUnderBox = true;
    int heldDuringRun = 0;
    // Done to the dialog at 20 %, in the middle of the run.
    std::function<void(TDialog&)> atTwenty;
    bool endedAtTwenty = false;
};

class TObservedStatusDialog : public TStatusDialog {
public:
    TObservedStatusDialog(TRunView& view, const TSession& session)
        : TStatusDialog(nullptr, "DIALOG_STATUS", session), view_(view) {}

    void DrawProgress(double progress) override {
        TStatusDialog::DrawProgress(progress);
        view_.progress.push_back(progress);
        view_.heldDuringRun = HeldDeviceContexts();
        Fl_Window& window = *Window();
        TPixels bar = ReadPixels(window, 0, 110, 546, 40);
        view_.barAtEnd = ColumnsOf(bar, 121, kBlue);
        view_.barEachStep.push_back(view_.barAtEnd);
        if (std::this_thread::get_id() != runsThread_) view_.drawnOnlyOnTheRunsThread = false;
        std::size_t threads = ThreadsOfThisProcess();
        view_.mostThreads = std::max(view_.mostThreads, threads);
        if (progress == 20.0) {
            view_.threadsAt20 = threads;
            view_.barAt20 = view_.barAtEnd;
            HWND line = GetItemHandle(ID_DATA_FORMAT);
            view_.formatShownAt20 = HasDarkPixels(ReadPixels(window, line->x(), line->y(), line->w(), line->h()));
            view_.formatText = GetWindowText(line);
            if (view_.atTwenty) {
                view_.atTwenty(*this);
                view_.endedAtTwenty = HasEnded();
            }
        }
    }
    void ShowWarning(const char* text) override {
        WhenBoxShows("File Error", [this](Fl_Window& box) {
            for (int i = 0; i < box.children(); ++i)
                if (dynamic_cast<TStaticText*>(box.child(i))) view_.boxTexts.push_back(box.child(i)->label());
            TPixels bar = ReadPixels(*Window(), 0, 110, 546, 40);
            view_.barEmptyUnderBox = ColumnsOf(bar, 121, kBlue).empty();
            PressKey(box, FL_Enter);
        });
        TStatusDialog::ShowWarning(text);
    }

private:
    static std::size_t ThreadsOfThisProcess() {
        auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return std::size_t(std::distance(begin(tasks), end(tasks)));
    }

    TRunView& view_;
    std::thread::id runsThread_ = std::this_thread::get_id();
};

using testsupport::TCoresForRun;

// Shows nothing: for runs made straight from a request.
struct TSilentView : TJobView {
    void PreparePainter() override {}
    void DrawProgress(double) override {}
    void ReleasePainter() override {}
    void ShowWarning(const char*) override {}
    void ShowDataFormat(const std::string&) override {}
    void CloseView() override {}
};

std::string OutputOfRequest(const TJobRequest& request) {
    TSilentView view;
    EXPECT_TRUE(RunJob(view, request).written);
    return ReadText(request.outputPath);
}

// Where the dialog placed its bar.
class TBarProbe : public TStatusDialog {
public:
    using TStatusDialog::TStatusDialog;
    std::vector<int> Edges() const { return {painter.barLeft, painter.barTop, painter.barBottom}; }
};

class StatusDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The display connection and the fonts open on first use; count
        // the files a run may leave behind only after that.
        RunModal(new TStatusDialog(nullptr, "DIALOG_STATUS", session), [](TDialog& d) { d.CloseWindow(IDCANCEL); });
        dcs_ = HeldDeviceContexts();
        brushes_ = HeldBrushes();
        files_ = OpenFileCount();
    }
    // Opens the dialog, presses "Do it !" with a real click, and returns
    // the dialog's code; the run closes the dialog by itself.
    int RunWithDoIt(std::string* shownInput = nullptr, std::string* shownOutput = nullptr) {
        auto* dialog = new TObservedStatusDialog(view, session);
        return RunModal(dialog, [&](TDialog& d) {
            if (shownInput) *shownInput = GetWindowText(d.GetItemHandle(ID_INPUT_NAME));
            if (shownOutput) *shownOutput = GetWindowText(d.GetItemHandle(ID_OUTPUT_NAME));
            EXPECT_EQ(GetWindowText(d.GetItemHandle(ID_DATA_FORMAT)), "");
            ClickWidget(*d.GetItemHandle(ID_DOIT));
            EXPECT_TRUE(d.HasEnded()) << "the run closes the dialog";
            if (!d.HasEnded()) d.CloseWindow(IDCANCEL);
        });
    }
    void ExpectNothingHeld() {
        EXPECT_EQ(HeldDeviceContexts(), dcs_);
        EXPECT_EQ(HeldBrushes(), brushes_);
        EXPECT_EQ(OpenFileCount(), files_);
    }
    static std::vector<int> Span(int first, int last) {
        std::vector<int> columns;
        for (int x = first; x <= last; ++x) columns.push_back(x);
        return columns;
    }

    TScratchDir folder;
    TSession session;
    TRunView view;
    int dcs_ = 0, brushes_ = 0, files_ = 0;
};

TEST_F(StatusDialogTest, ShowsBothNamesAsTheyStand) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"*.wav", "*.wav"}, {folder.File("In Put.WAV"), std::string(150, 'o')}};
    for (const auto& [input, output] : cases) {
        session.inputPath = input;
        session.outputPath = output;
        std::string shownIn, shownOut, shownFormat = "unset";
        RunModal(new TStatusDialog(nullptr, "DIALOG_STATUS", session), [&](TDialog& d) {
            shownIn = GetWindowText(d.GetItemHandle(ID_INPUT_NAME));
            shownOut = GetWindowText(d.GetItemHandle(ID_OUTPUT_NAME));
            shownFormat = GetWindowText(d.GetItemHandle(ID_DATA_FORMAT));
            d.CloseWindow(IDCANCEL);
        });
        EXPECT_EQ(shownIn, input);
        EXPECT_EQ(shownOut, output);
        EXPECT_EQ(shownFormat, "");
    }
}

TEST_F(StatusDialogTest, LongNamesShowTheirEndsAfterAnEllipsisAndWholeAsTooltips) {
    const std::string deep = folder.File(std::string(60, 'd') + "/" + std::string(60, 'e'));
    struct Shown { std::vector<std::uint8_t> pixels; std::string text, tooltip; };
    auto show = [&](const std::string& input) {
        session.inputPath = input;
        session.outputPath = "*.wav";
        Shown shown;
        RunModal(new TStatusDialog(nullptr, "DIALOG_STATUS", session), [&](TDialog& d) {
            auto& line = *static_cast<TStaticText*>(d.GetItemHandle(ID_INPUT_NAME));
            shown.pixels = ReadPixels(*d.Window(), line.x(), line.y(), line.w(), line.h()).rgb;
            shown.text = line.ShownText();
            shown.tooltip = line.tooltip() ? line.tooltip() : "";
            EXPECT_EQ(GetWindowText(&line), input);
            d.CloseWindow(IDCANCEL);
        });
        return shown;
    };
    Shown first = show(deep + "/first.wav"), second = show(deep + "/second.wav"), near = show("/tmp/x.wav");
    EXPECT_TRUE(first.pixels != second.pixels) << "two long names look alike";
    for (const auto& [shown, name] : {std::pair{first, "/first.wav"}, std::pair{second, "/second.wav"}}) {
        EXPECT_EQ(shown.text.rfind("\xE2\x80\xA6", 0), 0u) << shown.text;
        EXPECT_TRUE(shown.text.ends_with(name)) << shown.text;
        EXPECT_EQ(shown.tooltip, deep + name);
    }
    EXPECT_EQ(near.text, "/tmp/x.wav");
    EXPECT_EQ(near.tooltip, "/tmp/x.wav");
}

TEST_F(StatusDialogTest, BothNameLinesShowALongPathsEndAfterAnEllipsis) {
    const std::string deep = folder.File(std::string(120, 'd')) + "/end.wav";
    for (int id : {ID_INPUT_NAME, ID_OUTPUT_NAME}) {
        SCOPED_TRACE(id);
        session.inputPath = id == ID_INPUT_NAME ? deep : "/in.wav";
        session.outputPath = id == ID_OUTPUT_NAME ? deep : "/out.wav";
        std::string shown, tooltip;
        RunModal(new TStatusDialog(nullptr, "DIALOG_STATUS", session), [&](TDialog& d) {
            auto& line = *static_cast<TStaticText*>(d.GetItemHandle(id));
            shown = line.ShownText();
            tooltip = line.tooltip() ? line.tooltip() : "";
            d.CloseWindow(IDCANCEL);
        });
        EXPECT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << shown;
        EXPECT_TRUE(shown.ends_with("/end.wav")) << shown;
        EXPECT_EQ(tooltip, deep);
    }
}

// Once a run has started, Cancel, Escape and Close do nothing: the run
// goes on to its end and writes its output.
TEST_F(StatusDialogTest, CancelEscapeAndCloseDuringARunAreIgnored) {
    WriteRampWave(folder.File("in.wav"), 16, 1, 8000, 4 * 512);
    session.inputPath = folder.File("in.wav");
    const std::pair<const char*, std::function<void(TDialog&)>> endings[] = {
        {"Cancel", [](TDialog& d) { d.DispatchCommand(ID_CANCEL_STATUS); }},
        {"Escape", [](TDialog& d) { PressKey(*d.Window(), FL_Escape); }},
        {"Close", [](TDialog& d) { CloseByWindowManager(*d.Window()); }},
        {"IDCANCEL", [](TDialog& d) { d.DispatchCommand(IDCANCEL); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        session.outputPath = folder.File(std::string(name) + ".wav");
        view = TRunView{};
        view.atTwenty = end;
        EXPECT_EQ(RunWithDoIt(), IDOK);
        EXPECT_FALSE(view.endedAtTwenty);
        EXPECT_EQ(view.progress.back(), 100.0);
        EXPECT_EQ(ReadBytes(session.outputPath).size(), 44u + 4u * 512u);
    }
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, RunTakesItsNamesAndLevelsFromTheSession) {
    WriteRampWave(folder.File("in.wav"), 16, 1, 8000, 2048);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("in.wav");
    EXPECT_EQ(RunWithDoIt(), IDCANCEL);
    EXPECT_EQ(view.boxTexts, std::vector<std::string>{kSameFilesWarning});

    view = TRunView{};
    session.outputPath = folder.File("out.wav");
    session.levels[5] = kTopLevel;
    EXPECT_EQ(RunWithDoIt(), IDOK);
    EXPECT_TRUE(view.boxTexts.empty());

    TBandLevels raised = kFlatLevels;
    raised[5] = kTopLevel;
    std::string expected =
        OutputOfRequest({.inputPath = folder.File("in.wav"), .outputPath = folder.File("raised.wav"), .levels = raised});
    std::string flat = OutputOfRequest(
        {.inputPath = folder.File("in.wav"), .outputPath = folder.File("flat.wav"), .levels = kFlatLevels});
    ASSERT_TRUE(expected != flat) << "the raised band must change the output";
    EXPECT_TRUE(ReadText(folder.File("out.wav")) == expected) << "made with the session's levels";
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, BarSitsOnePixelInsideItsTemplateFrameDownOntoItsBottomLine) {
    const TDialogTemplate& real = *TestModule()->resources.FindDialog("DIALOG_STATUS");
    std::vector<const TControlTemplate*> frames;
    for (const TControlTemplate& c : real.controls)
        if (c.kind == TControlKind::BlackFrame) frames.push_back(&c);
    ASSERT_EQ(frames.size(), 2u) << "the names' frame, then the bar's";
    const TControlTemplate& bar = *frames[1];
    const std::vector<int> fromRealFrame = {2 * bar.x + 1, 2 * bar.y + 1, 2 * (bar.y + bar.height)};
    // The pixel tests of the bar count on this place.
    EXPECT_EQ(fromRealFrame, (std::vector<int>{37, 121, 140}));

    TModule moved;
    moved.resources = TestModule()->resources;
    for (TControlTemplate& c : moved.resources.dialogs.at("DIALOG_STATUS").controls)
        if (c.kind == TControlKind::BlackFrame && c.y == bar.y) {
            c.x = 20;
            c.y = 64;
            c.width = 230;
            c.height = 12;
        }

    TModule frameless;
    frameless.resources = TestModule()->resources;
    std::erase_if(frameless.resources.dialogs.at("DIALOG_STATUS").controls,
                  [](const TControlTemplate& c) { return c.kind == TControlKind::BlackFrame; });

    struct Case { const char* name; HINSTANCE module; std::vector<int> edges; };
    const Case cases[] = {
        {"the real script", TestModule(), fromRealFrame},
        {"the bar's frame moved", &moved, {41, 129, 152}},
        // No frame: a bar of no height, which never shows.
        {"no black frame", &frameless, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBarProbe dialog(nullptr, "DIALOG_STATUS", session);
        ASSERT_TRUE(dialog.Create(c.module));
        dialog.SetupWindow();
        EXPECT_EQ(dialog.Edges(), c.edges);
    }
}

TEST_F(StatusDialogTest, RunShowsFormatLineAndBarWhileItBlocksAndEndsAtTheFrame) {
    // 16-bit stereo, four whole blocks: the progress ends at exactly 100.
    WriteRampWave(folder.File("in.wav"), 16, 2, 44100, 4 * 1024);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("out.wav");
    EXPECT_EQ(RunWithDoIt(), IDOK);
    ASSERT_EQ(view.progress.size(), 64u + 4u);
    EXPECT_EQ(view.progress.back(), 100.0);
    EXPECT_EQ(view.barAt20, Span(37, 129));
    EXPECT_EQ(view.barAtEnd, Span(37, 505));
    EXPECT_TRUE(view.formatShownAt20);
    EXPECT_EQ(view.formatText, "16-bit STEREO at 44100Hz. (4096 bytes)");
    EXPECT_EQ(view.heldDuringRun, dcs_ + 1);
    EXPECT_TRUE(view.boxTexts.empty());
    EXPECT_EQ(ReadBytes(session.outputPath).size(), 44u + 4u * 1024u);
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, RunOnTheDefaultThreadsDrawsTheProgressAndBarOfOneThreadOnItsOwnThread) {
    // 256 blocks of 16-bit stereo: four chunks, enough for every thread.
    WriteRampWave(folder.File("in.wav"), 16, 2, 44100, 256 * 1024);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("out.wav");
    TRunView oneThread;
    {
        TCoresForRun cores(1);
        ASSERT_TRUE(cores.Set());
        EXPECT_EQ(RunWithDoIt(), IDOK);
        oneThread = view;
    }
    ASSERT_EQ(oneThread.progress.size(), 64u + 256u);
    EXPECT_EQ(oneThread.mostThreads, oneThread.threadsAt20) << "one core filters on the dialog's thread";
    std::string oneThreadOutput = ReadText(session.outputPath);

    // Cores, and the filtering threads the default gives them.
    struct Row { int cores; std::size_t filterThreads; };
    for (const Row& row : {Row{2, 2}, Row{4, 3}}) {
        SCOPED_TRACE(std::to_string(row.cores) + " cores");
        TCoresForRun cores(row.cores);
        if (!cores.Set()) GTEST_SKIP() << "this process may not run on " << row.cores << " cores";
        view = TRunView{};
        EXPECT_EQ(RunWithDoIt(), IDOK);
        // A sanitizer may start one thread of its own with the first pool.
        EXPECT_GE(view.mostThreads, view.threadsAt20 + row.filterThreads);
        EXPECT_LE(view.mostThreads, view.threadsAt20 + row.filterThreads + 1);
        EXPECT_TRUE(view.drawnOnlyOnTheRunsThread);
        EXPECT_EQ(view.progress, oneThread.progress);
        EXPECT_EQ(view.barEachStep, oneThread.barEachStep);
        EXPECT_TRUE(ReadText(session.outputPath) == oneThreadOutput);
        ExpectNothingHeld();
    }
}

TEST_F(StatusDialogTest, BarPastOneHundredPercentStopsAtTheFrame) {
    // 8-bit mono with 1000 data bytes: the progress ends at 101.92.
    WriteRampWave(folder.File("in.wav"), 8, 1, 8000, 1000);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("out.wav");
    RunWithDoIt();
    ASSERT_FALSE(view.progress.empty());
    EXPECT_GT(view.progress.back(), 101.9);
    EXPECT_EQ(view.barAtEnd, Span(37, 505));
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, EachFailureShowsItsBoxDrawsNothingAndLeavesNothingOpen) {
    WriteRampWave(folder.File("good.wav"), 16, 1, 22050, 512);
    WriteBytes(folder.File("bad.wav"), std::string(44, 'x'));
    WriteRampWave(folder.File("twelve.wav"), 12, 1, 22050, 512);
    WriteBytes(folder.File("existing.wav"), "keep me");
    struct Case { const char* name; std::string input, output; const char* text; bool formatShown; };
    const Case cases[] = {
        {"both names empty", "", "", kSameFilesWarning,
         false},
        {"both *.wav", "*.wav", "*.wav",
         kSameFilesWarning, false},
        {"input missing", folder.File("missing.wav"), folder.File("out.wav"), kInputNotOpenedWarning, false},
        {"invalid header", folder.File("bad.wav"), folder.File("existing.wav"),
         kInputNotWaveWarning, false},
        {"sample format not handled", folder.File("twelve.wav"), folder.File("existing.wav"),
         kUnhandledFormatWarning, true},
        {"output not writable", folder.File("good.wav"), folder.File("no/such/folder/out.wav"),
         kOutputNotOpenedWarning, true},
        {"no output name", folder.File("good.wav"), "", kOutputNotOpenedWarning, true},
        // A pattern as the output's name, as a cancelled file dialog leaves one.
        {"output the dialog's pattern", folder.File("good.wav"), folder.File("*.wav"), kOutputNotOpenedWarning, true},
        {"output named with a ?", folder.File("good.wav"), folder.File("take?.wav"), kOutputNotOpenedWarning, true},
        {"output named with a *", folder.File("good.wav"), folder.File("a*b.wav"), kOutputNotOpenedWarning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view = TRunView{};
        session.inputPath = c.input;
        session.outputPath = c.output;
        std::string format = "unset";
        auto* dialog = new TObservedStatusDialog(view, session);
        RunModal(dialog, [&](TDialog& d) {
            ClickWidget(*d.GetItemHandle(ID_DOIT));
            format = GetWindowText(d.GetItemHandle(ID_DATA_FORMAT));
        });
        EXPECT_EQ(view.boxTexts, std::vector<std::string>{c.text});
        EXPECT_TRUE(view.progress.empty());
        EXPECT_TRUE(view.barEmptyUnderBox);
        EXPECT_EQ(!format.empty(), c.formatShown) << format;
        ExpectNothingHeld();
    }
    EXPECT_EQ(ReadText(folder.File("existing.wav")), "keep me");
    EXPECT_FALSE(std::filesystem::exists(folder.File("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("*.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("take?.wav")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("a*b.wav")));
}

// Only the file's own name can be a dialog's pattern: a folder may hold a *.
TEST_F(StatusDialogTest, WritesIntoAFolderWhoseNameHoldsAStar) {
    std::filesystem::create_directory(folder.File("a*b"));
    WriteRampWave(folder.File("in.wav"), 16, 1, 8000, 1000);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("a*b/out.wav");
    EXPECT_EQ(RunWithDoIt(), IDOK);
    EXPECT_TRUE(view.boxTexts.empty());
    EXPECT_TRUE(std::filesystem::exists(folder.File("a*b/out.wav")));
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, CancelEscapeAndCloseBeforeARunOpenNothing) {
    WriteRampWave(folder.File("in.wav"), 16, 1, 22050, 512);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("out.wav");
    const std::function<void(TDialog&)> endings[] = {
        [](TDialog& d) { ClickWidget(*d.GetItemHandle(ID_CANCEL_STATUS)); },
        [](TDialog& d) { PressKey(*d.Window(), FL_Escape); },
        [](TDialog& d) { CloseByWindowManager(*d.Window()); },
    };
    for (const auto& end : endings) {
        auto* dialog = new TObservedStatusDialog(view, session);
        EXPECT_EQ(RunModal(dialog, end), IDCANCEL);
    }
    EXPECT_TRUE(view.progress.empty());
    EXPECT_FALSE(std::filesystem::exists(session.outputPath));
    ExpectNothingHeld();
}

TEST_F(StatusDialogTest, OneDialogCarriesOneRun) {
    WriteRampWave(folder.File("in.wav"), 16, 1, 22050, 512);
    session.inputPath = folder.File("in.wav");
    session.outputPath = folder.File("out.wav");
    auto* dialog = new TObservedStatusDialog(view, session);
    RunModal(dialog, [&](TDialog& d) {
        ClickWidget(*d.GetItemHandle(ID_DOIT));
        std::size_t steps = view.progress.size();
        d.DispatchCommand(ID_DOIT);
        EXPECT_EQ(view.progress.size(), steps);
    });
    ExpectNothingHeld();
}

}  // namespace
