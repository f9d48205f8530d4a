// The application shell in-process: the main window's menu bar, its Exit
// and Close, the Escape key that must not close it, and a cancelled file
// dialog leaving "*.wav" in the session, and a file name given on the
// command line taken as the In-File name.
#include <gtest/gtest.h>

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>

#include "CommandIds.h"
#include "EqualizerApp.h"
#include "GuiTestSupport.h"
#include "Module.h"
#include "StaticText.h"
#include "Window.h"

namespace {

// Runs the program's application until its main window closes; action runs
// once the main window shows.
int RunApp(const std::function<void(TEqualizerApp&, Fl_Window&)>& action, LPSTR cmdLine = nullptr) {
    TEqualizerApp app("Tavrelle", TestModule(), nullptr, cmdLine, SW_SHOWNORMAL);
    struct TPending {
        TEqualizerApp* app;
        std::function<void(TEqualizerApp&, Fl_Window&)> action;
    } pending{&app, action};
    Fl::add_timeout(0.0, [](void* data) {
        auto* p = static_cast<TPending*>(data);
        Fl_Window* window = p->app->MainWindow->HWindow->as_window();
        ShowAndWait(*window);
        p->action(*p->app, *window);
        // After a failed assertion too.
        if (p->app->MainWindow->HWindow) p->app->CloseMainWindow();
    }, &pending);
    return app.Run();
}

TEST(MainWindow, TitleClassIconAndMenuBarWithHelpAtTheRightEnd) {
    RunApp([](TEqualizerApp&, Fl_Window& window) {
        EXPECT_STREQ(window.label(), "Tavrelle");
        EXPECT_STREQ(window.xclass(), "Tavrol");
        const TWindowClass* windowClass = FindWindowClass("Tavrol");
        ASSERT_NE(windowClass, nullptr);
        EXPECT_NE(windowClass->icon, nullptr);
        std::vector<Fl_Menu_Bar*> bars = MenuBars(window);
        ASSERT_EQ(bars.size(), 2u);
        std::vector<std::string> left;
        std::vector<int> shortcuts;
        for (const Fl_Menu_Item* item = bars[0]->menu(); item && item->text; item = item->next()) {
            left.push_back(item->text);
            shortcuts.push_back(item->shortcut());
        }
        EXPECT_EQ(left, (std::vector<std::string>{"E&xit", "&In-File", "&Out-File", "Adjust-&Equalizer",
                                                  "&Apply-to-WAV..."}));
        EXPECT_EQ(shortcuts, (std::vector<int>{FL_ALT | 'x', FL_ALT | 'i', FL_ALT | 'o', FL_ALT | 'e', FL_ALT | 'a'}));
        const Fl_Menu_Item* help = bars[1]->menu();
        EXPECT_STREQ(help->text, "&Help");
        EXPECT_TRUE(help->submenu());
        EXPECT_EQ(bars[1]->x() + bars[1]->w(), window.w());
        EXPECT_EQ(bars[0]->x() + bars[0]->w(), bars[1]->x());
    });
}

TEST(MainWindow, DialogsSitAtTheirTemplatePlaceInTheClientAreaBelowTheMenuBar) {
    struct Case { const char* dialog; int x, y; };  // the template's position, in dialog units
    const Case cases[] = {{"DIALOG_FADJ", 14, 25}, {"DIALOG_STATUS", 12, 55}, {"DIALOG_ABOUT", 53, 41}, {"32512", 20, 20}};
    RunApp([&](TEqualizerApp& app, Fl_Window& window) {
        int menuBottom = 0;
        for (Fl_Menu_Bar* bar : MenuBars(window)) menuBottom = std::max(menuBottom, bar->y() + bar->h());
        ASSERT_GT(menuBottom, 0);
        for (const Case& c : cases) {
            TDialog dialog(app.MainWindow, c.dialog);
            ASSERT_TRUE(dialog.Create(TestModule())) << c.dialog;
            EXPECT_EQ(dialog.Window()->x(), window.x_root() + 2 * c.x) << c.dialog;
            EXPECT_EQ(dialog.Window()->y(), window.y_root() + menuBottom + 2 * c.y) << c.dialog;
        }
    });
}

// A window manager moves the main window; its dialogs open at the new
// place before FLTK has read the server's notice of the move.
TEST(MainWindow, DialogsFollowAMoveTheToolkitHasNotSeenYet) {
    struct Case { const char* dialog; int x, y; };  // the template's position, in dialog units
    const Case cases[] = {{"DIALOG_ABOUT", 53, 41}, {"DIALOG_FADJ", 14, 25}};
    RunApp([&](TEqualizerApp& app, Fl_Window& window) {
        int menuBottom = 0;
        for (Fl_Menu_Bar* bar : MenuBars(window)) menuBottom = std::max(menuBottom, bar->y() + bar->h());
        const int movedX = window.x_root() + 37, movedY = window.y_root() + 23;
        XMoveWindow(fl_display, fl_xid(&window), movedX, movedY);
        XSync(fl_display, False);
        for (const Case& c : cases) {
            TDialog dialog(app.MainWindow, c.dialog);
            ASSERT_TRUE(dialog.Create(TestModule())) << c.dialog;
            EXPECT_EQ(dialog.Window()->x(), movedX + 2 * c.x) << c.dialog;
            EXPECT_EQ(dialog.Window()->y(), movedY + menuBottom + 2 * c.y) << c.dialog;
        }
    });
}

::Window FocusedWindow() {
    ::Window focused = 0;
    int revertTo = 0;
    XSync(fl_display, False);
    XGetInputFocus(fl_display, &focused, &revertTo);
    return focused;
}

// Gives a shown window the focus, as a window manager would, and ends it.
void FocusThenClose(Fl_Window& window, const std::function<void()>& close) {
    XSetInputFocus(fl_display, fl_xid(&window), RevertToParent, CurrentTime);
    EXPECT_EQ(FocusedWindow(), fl_xid(&window));
    close();
}

void FocusAndCloseWhenShown(void* data) {
    auto& dialog = *static_cast<TDialog*>(data);
    if (!dialog.Window() || !dialog.Window()->shown()) return Fl::repeat_timeout(0.01, FocusAndCloseWhenShown, data);
    ShowAndWait(*dialog.Window());
    FocusThenClose(*dialog.Window(), [&] { dialog.CloseWindow(IDOK); });
}

TEST(MainWindow, TheFocusComesBackToItWhenADialogOrABoxCloses) {
    RunApp([](TEqualizerApp& app, Fl_Window& window) {
        // Owned by the main window, or by nothing: the main window then.
        for (TWindowsObject* parent : {static_cast<TWindowsObject*>(app.MainWindow), static_cast<TWindowsObject*>(nullptr)}) {
            auto* dialog = new TDialog(parent, "DIALOG_ABOUT");
            Fl::add_timeout(0.0, FocusAndCloseWhenShown, dialog);
            app.ExecDialog(std::unique_ptr<TDialog>(dialog));
            EXPECT_EQ(FocusedWindow(), fl_xid(&window)) << "after a dialog owned by " << (parent ? "it" : "nothing");
        }

        for (HWND owner : {HWND(nullptr), HWND(&window)}) {
            WhenBoxShows("File Error", [](Fl_Window& box) { FocusThenClose(box, [&] { box.hide(); }); });
            MessageBox(owner, "The file cannot be read", "File Error", MB_ICONEXCLAMATION);
            EXPECT_EQ(FocusedWindow(), fl_xid(&window)) << "after a box owned by " << (owner ? "it" : "nobody");
        }
    });
}

TEST(MainWindow, NoSeamWhereTheTwoMenuBarsMeet) {
    RunApp([](TEqualizerApp&, Fl_Window& window) {
        std::vector<Fl_Menu_Bar*> bars = MenuBars(window);
        ASSERT_EQ(bars.size(), 2u);
        int seam = bars[1]->x();
        // The empty stretch left of Help, between the bars' bevels.
        TPixels pixels = ReadPixels(window, seam - 12, bars[0]->y() + 4, 16, bars[0]->h() - 8);
        std::uint32_t background = pixels.At(seam - 12, pixels.y);
        for (int y = pixels.y; y < pixels.y + pixels.h; ++y)
            for (int x = seam - 12; x < seam + 4; ++x) ASSERT_EQ(pixels.At(x, y), background) << x << "," << y;
    });
}

// The top-level commands of every bar, in the order of their rows.
std::vector<std::string> BarCommands(Fl_Window& window) {
    std::vector<Fl_Menu_Bar*> bars = MenuBars(window);
    std::sort(bars.begin(), bars.end(), [](Fl_Menu_Bar* a, Fl_Menu_Bar* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    std::vector<std::string> commands;
    for (Fl_Menu_Bar* bar : bars)
        for (const Fl_Menu_Item* item = bar->menu(); item && item->text; item = item->next()) commands.push_back(item->text);
    return commands;
}

TEST(MainWindow, NarrowMenuBarWrapsItsCommandsToMoreRowsAndTheClientAreaMovesDown) {
    const std::vector<std::string> all{"E&xit", "&In-File", "&Out-File", "Adjust-&Equalizer", "&Apply-to-WAV...",
                                       "&Help"};
    RunApp([&](TEqualizerApp& app, Fl_Window& window) {
        for (int width : {640, 300, 150, 640}) {
            window.size(width, 400);
            Fl::flush();
            EXPECT_EQ(BarCommands(window), all) << width;
            int bottom = 0;
            for (Fl_Menu_Bar* bar : MenuBars(window)) {
                EXPECT_LE(bar->x() + bar->w(), width) << width;
                // Every command of a bar has room in it.
                fl_font(bar->textfont(), bar->textsize());
                int needed = 0;
                for (const Fl_Menu_Item* item = bar->menu(); item && item->text; item = item->next())
                    needed += int(fl_width(item->text));
                EXPECT_GE(bar->w(), needed) << width << " " << bar->menu()->text;
                bottom = std::max(bottom, bar->y() + bar->h());
            }
            EXPECT_EQ(bottom > 26, width < 640) << width;
            int x = 0, y = 0;
            ASSERT_TRUE(static_cast<TWindow*>(app.MainWindow)->ClientOrigin(x, y));
            EXPECT_EQ(y, window.y_root() + bottom) << width;
        }
    });
}

TEST(MainWindow, ExitShortcutAndCloseEndTheProgramWithStatusZero) {
    const std::function<void(TEqualizerApp&, Fl_Window&)> endings[] = {
        [](TEqualizerApp&, Fl_Window& w) {
            static char x[] = "x";
            Fl::e_keysym = 'x';
            Fl::e_state = FL_ALT;
            Fl::e_text = x;
            Fl::e_length = 1;
            Fl::handle(FL_KEYBOARD, &w);
            Fl::e_state = 0;
        },
        [](TEqualizerApp&, Fl_Window& w) { CloseByWindowManager(w); },
        [](TEqualizerApp& app, Fl_Window&) { app.MainWindow->DispatchCommand(CM_EXIT); },
    };
    for (const auto& end : endings) {
        bool closed = false;
        EXPECT_EQ(RunApp([&](TEqualizerApp& app, Fl_Window& w) {
                      end(app, w);
                      closed = app.MainWindow->HWindow == nullptr;
                  }),
                  0);
        EXPECT_TRUE(closed);
    }
}

TEST(MainWindow, EscapeDoesNotCloseIt) {
    bool open = false;
    RunApp([&](TEqualizerApp& app, Fl_Window& w) {
        PressKey(w, FL_Escape);
        open = app.MainWindow->HWindow != nullptr;
    });
    EXPECT_TRUE(open);
}

TEST(MainWindow, CancelledFileDialogsLeaveThePattern) {
    TSession after;
    RunApp([&](TEqualizerApp& app, Fl_Window&) {
        app.session.inputPath = "/earlier/choice.wav";
        app.session.outputPath = "/earlier/output.wav";
        for (auto [command, caption] : {std::pair{CM_INFILE, "File Open"}, std::pair{CM_OUTFILE, "File Save As"}}) {
            WhenBoxShows(caption, [](Fl_Window& dialog) { PressKey(dialog, FL_Escape); });
            app.MainWindow->DispatchCommand(command);
        }
        after = app.session;
    });
    EXPECT_EQ(after.inputPath, "*.wav");
    EXPECT_EQ(after.outputPath, "*.wav");
}

// Types the name into a file dialog's name field and presses Enter.
void ChooseInFileDialog(Fl_Window& dialog, const std::string& name) {
    for (int i = 0; i < dialog.children(); ++i)
        if (auto* field = dynamic_cast<Fl_Input*>(dialog.child(i))) {
            field->value(name.c_str());
            field->take_focus();
        }
    PressKey(dialog, FL_Enter);
}

TEST(MainWindow, EachFileCommandWritesOnlyItsOwnName) {
    TScratchDir folder;
    struct Case { int command; const char* caption; std::string chosen; std::string input, output; };
    const Case cases[] = {
        {CM_INFILE, "File Open", folder.File("chosen in.wav"), folder.File("chosen in.wav"), "/earlier/output.wav"},
        {CM_OUTFILE, "File Save As", folder.File("chosen out.wav"), "/earlier/choice.wav", folder.File("chosen out.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TSession after;
        RunApp([&](TEqualizerApp& app, Fl_Window&) {
            app.session.inputPath = "/earlier/choice.wav";
            app.session.outputPath = "/earlier/output.wav";
            WhenBoxShows(c.caption, [&](Fl_Window& dialog) { ChooseInFileDialog(dialog, c.chosen); });
            app.MainWindow->DispatchCommand(c.command);
            after = app.session;
        });
        EXPECT_EQ(after.inputPath, c.input);
        EXPECT_EQ(after.outputPath, c.output);
    }
}

// The labels of the Status box's texts, as the Apply-to-WAV command shows them.
std::vector<std::string> StatusBoxTexts(TEqualizerApp& app) {
    std::vector<std::string> texts;
    WhenBoxShows("Status", [&](Fl_Window& box) {
        for (int i = 0; i < box.children(); ++i)
            if (const char* label = box.child(i)->label()) texts.push_back(label);
        PressKey(box, FL_Escape);
    });
    app.MainWindow->DispatchCommand(CM_APPLY);
    return texts;
}

// The texts of a box, once it shows; it is then dismissed.
void ReadBoxText(const std::string& caption, std::string& text) {
    WhenBoxShows(caption, [&text](Fl_Window& box) {
        for (int i = 0; i < box.children(); ++i)
            if (dynamic_cast<TStaticText*>(box.child(i))) text = box.child(i)->label();
        PressKey(box, FL_Enter);
    });
}

TEST(MainWindow, AMissingMenuIsToldInABoxAndTheProgramEndsWithStatusOne) {
    TModule withoutMenu;
    withoutMenu.resources = TestModule()->resources;
    withoutMenu.resources.menus.clear();
    std::string text;
    ReadBoxText("Tavrelle", text);
    TEqualizerApp app("Tavrelle", &withoutMenu, nullptr, nullptr, SW_SHOWNORMAL);
    // A window made after all would keep the loop running: it is closed.
    auto closeIfShown = [](void* data) { static_cast<TEqualizerApp*>(data)->CloseMainWindow(); };
    Fl::add_timeout(12.0, closeIfShown, &app);
    EXPECT_EQ(app.Run(), 1);
    Fl::remove_timeout(closeIfShown, &app);
    EXPECT_EQ(text, "The main window cannot be created");
}

// A dialog whose template is not there at all is told, and the program
// goes on; only a template short of a bound control ends it.
TEST(MainWindow, AMissingDialogTemplateIsToldAndTheProgramGoesOn) {
    std::string text;
    int code = 0;
    bool open = false;
    int status = RunApp([&](TEqualizerApp& app, Fl_Window&) {
        ReadBoxText("Tavrelle", text);
        code = app.ExecDialog(std::make_unique<TDialog>(app.MainWindow, "NO_SUCH_DIALOG"));
        Fl::check();
        open = app.MainWindow->HWindow != nullptr && app.ExitStatus == 0;
    });
    EXPECT_EQ(code, -1);
    EXPECT_EQ(text, "The dialog NO_SUCH_DIALOG cannot be created");
    EXPECT_TRUE(open);
    EXPECT_EQ(status, 0);
}

TEST(MainWindow, CommandLineFileNameIsTheInFileName) {
    struct TCase {
        const char* cmdLine;
        std::string inFile;
    };
    const TCase cases[] = {
        {nullptr, ""},
        {"", ""},
        {"/music/take one.wav", "/music/take one.wav"},
        {"song.wav", "song.wav"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.cmdLine ? c.cmdLine : "(none)");
        std::string cmdLine = c.cmdLine ? c.cmdLine : "";
        std::string sessionInput;
        std::vector<std::string> shown;
        RunApp([&](TEqualizerApp& app, Fl_Window&) {
            sessionInput = app.session.inputPath;
            shown = StatusBoxTexts(app);
        }, c.cmdLine ? cmdLine.data() : nullptr);
        EXPECT_EQ(sessionInput, c.inFile);
        if (!c.inFile.empty()) {
            EXPECT_NE(std::find(shown.begin(), shown.end(), c.inFile), shown.end());
        }
    }
}

}  // namespace
