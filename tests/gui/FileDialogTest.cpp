// The file dialogs: what they list, what OK does with a name, a pattern or
// a folder, and what they leave in the caller's buffer. Full paths keep
// their letter case and their whole length.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <pwd.h>
#include <unistd.h>

#include <FL/fl_draw.H>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "FileDialog.h"
#include "GuiTestSupport.h"
#include "StaticText.h"

namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<std::string> Lines(HWND list) {
    std::vector<std::string> lines;
    auto* browser = static_cast<Fl_Hold_Browser*>(list);
    for (int i = 1; browser && i <= browser->size(); ++i) lines.push_back(browser->text(i));
    return lines;
}

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        for (const char* name : {"Song.WAV", "a.wav", "notes.txt", ".hidden.wav"}) WriteBytes(folder_.File(name), "x");
        fs::create_directory(folder_.File("Sub"));
        fs::create_directory(folder_.File(".git"));
        WriteBytes(folder_.File("Sub/inner.wav"), "x");
        fs::current_path(folder_.path());
        TFileDialog::StartInWorkingFolder();
    }
    void TearDown() override { fs::current_path(previous_); }

    // Runs a dialog on a buffer holding "*.wav"; types each name in turn
    // and presses Enter. Returns the code.
    int Run(int resourceId, const std::vector<std::string>& typed,
            const std::function<void(TFileDialog&)>& check = nullptr) {
        buffer = "*.wav";
        auto* dialog = new TFileDialog(nullptr, resourceId, buffer);
        return RunModal(dialog, [&](TDialog&) {
            shownName = static_cast<Fl_Input*>(dialog->GetItemHandle(ID_FNAME))->value();
            files = Lines(dialog->GetItemHandle(ID_FLIST));
            folders = Lines(dialog->GetItemHandle(ID_DLIST));
            for (const std::string& name : typed) {
                auto* input = static_cast<Fl_Input*>(dialog->GetItemHandle(ID_FNAME));
                input->value(name.c_str());
                input->take_focus();
                PressKey(*dialog->Window(), FL_Enter);
                if (dialog->HasEnded()) return;
            }
            if (check) check(*dialog);
            if (!dialog->HasEnded()) PressKey(*dialog->Window(), FL_Escape);
        });
    }

    TScratchDir folder_;
    fs::path previous_;
    std::string buffer;
    std::string shownName;
    std::vector<std::string> files, folders;
};

TEST_F(FileDialogTest, OpenListsMatchingFilesAndFoldersStartingFromThePattern) {
    Run(SD_FILEOPEN, {});
    EXPECT_EQ(shownName, "*.wav");
    EXPECT_EQ(files, (std::vector<std::string>{"a.wav", "Song.WAV"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"[..]", "[Sub]"}));
}

TEST_F(FileDialogTest, SaveHasFoldersButNoFileList) {
    Run(SD_FILESAVE, {}, [](TFileDialog& d) {
        EXPECT_EQ(d.GetItemHandle(ID_FLIST), nullptr);
        EXPECT_STREQ(d.Window()->label(), "File Save As");
    });
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(folders, (std::vector<std::string>{"[..]", "[Sub]"}));
}

TEST_F(FileDialogTest, OkOnANameStoresItsFullPathAsTyped) {
    const std::string longName(120, 'L');
    struct Case { int dialog; std::string typed; std::string stored; };
    const Case cases[] = {
        {SD_FILEOPEN, "Song.WAV", folder_.File("Song.WAV")},
        {SD_FILEOPEN, "Does Not Exist.Wav", folder_.File("Does Not Exist.Wav")},
        {SD_FILEOPEN, "Sub/../Mixed.WAV", folder_.File("Mixed.WAV")},
        {SD_FILESAVE, "NoExtension", folder_.File("NoExtension")},
        {SD_FILESAVE, "  Padded.wav ", folder_.File("Padded.wav")},
        {SD_FILESAVE, "\tTabbed.wav\t ", folder_.File("Tabbed.wav")},
        // Far past 79 characters: kept whole.
        {SD_FILESAVE, longName + ".wav", folder_.File(longName + ".wav")},
        {SD_FILESAVE, "/tmp/Elsewhere.WAV", "/tmp/Elsewhere.WAV"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.dialog, {c.typed}), IDOK) << c.typed;
        EXPECT_EQ(buffer, c.stored);
    }
}

TEST_F(FileDialogTest, OkOnAFolderOrAPatternMovesTheListingAndStaysOpen) {
    std::vector<std::string> inSub, txtFiles;
    Run(SD_FILEOPEN, {"Sub"}, [&](TFileDialog& d) {
        inSub = Lines(d.GetItemHandle(ID_FLIST));
        EXPECT_STREQ(static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME))->value(), "*.wav");
        EXPECT_EQ(GetWindowText(d.GetItemHandle(ID_FPATH)), folder_.File("Sub"));
    });
    EXPECT_EQ(inSub, (std::vector<std::string>{"inner.wav"}));
    EXPECT_EQ(buffer, "*.wav");

    TFileDialog::StartInWorkingFolder();
    Run(SD_FILEOPEN, {"*.txt"}, [&](TFileDialog& d) { txtFiles = Lines(d.GetItemHandle(ID_FLIST)); });
    EXPECT_EQ(txtFiles, (std::vector<std::string>{"notes.txt"}));
}

TEST_F(FileDialogTest, TypedFolderWithAPatternMovesThereAndANameEndingInASlashStaysOpen) {
    std::vector<std::string> inSub;
    std::string path, name;
    Run(SD_FILEOPEN, {"Sub/*.wav"}, [&](TFileDialog& d) {
        inSub = Lines(d.GetItemHandle(ID_FLIST));
        path = GetWindowText(d.GetItemHandle(ID_FPATH));
        name = static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME))->value();
    });
    EXPECT_EQ(inSub, (std::vector<std::string>{"inner.wav"}));
    EXPECT_EQ(path, folder_.File("Sub"));
    EXPECT_EQ(name, "*.wav");

    // A folder that is not there: a beep, the dialog stays, nothing stored.
    TFileDialog::StartInWorkingFolder();
    bool open = false;
    EXPECT_EQ(Run(SD_FILESAVE, {"NoSuchFolder/"}, [&](TFileDialog& d) { open = !d.HasEnded(); }), IDCANCEL);
    EXPECT_TRUE(open);
    EXPECT_EQ(buffer, "*.wav");
}

// Selects the row of the folder list that reads text, as a click or a
// double click does.
void ClickFolderRow(TFileDialog& d, const std::string& text, int clicks) {
    auto* list = static_cast<Fl_Hold_Browser*>(d.GetItemHandle(ID_DLIST));
    std::vector<std::string> rows = Lines(list);
    auto row = std::find(rows.begin(), rows.end(), text);
    ASSERT_NE(row, rows.end()) << text;
    list->select(int(row - rows.begin()) + 1);
    Fl::e_clicks = clicks;
    list->do_callback();
    Fl::e_clicks = 0;
}

TEST_F(FileDialogTest, DoubleClickOnAFolderEntersItAndShowsThePatternAgain) {
    struct Step { const char* row; int clicks; std::string path; std::vector<std::string> files; };
    const Step steps[] = {
        {"[Sub]", 0, folder_.path(), {"a.wav", "Song.WAV"}},
        {"[Sub]", 1, folder_.File("Sub"), {"inner.wav"}},
        {"[..]", 1, folder_.path(), {"a.wav", "Song.WAV"}},
    };
    Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
        auto* name = static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME));
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.row) + " clicked " + std::to_string(step.clicks + 1) + " times");
            name->value("typed.wav");
            ClickFolderRow(d, step.row, step.clicks);
            EXPECT_FALSE(d.HasEnded());
            EXPECT_EQ(GetWindowText(d.GetItemHandle(ID_FPATH)), step.path);
            EXPECT_EQ(Lines(d.GetItemHandle(ID_FLIST)), step.files);
            EXPECT_STREQ(name->value(), step.clicks ? "*.wav" : "typed.wav");
        }
    });
    EXPECT_EQ(buffer, "*.wav");
}

TEST_F(FileDialogTest, EnterWithTheFocusInTheFolderListEntersTheSelectedFolder) {
    std::vector<std::string> listed;
    std::string path, name;
    bool open = false;
    Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
        ClickFolderRow(d, "[Sub]", 0);
        static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME))->value("typed.wav");
        d.GetItemHandle(ID_DLIST)->take_focus();
        PressKey(*d.Window(), FL_Enter);
        open = !d.HasEnded();
        listed = Lines(d.GetItemHandle(ID_FLIST));
        path = GetWindowText(d.GetItemHandle(ID_FPATH));
        name = static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME))->value();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(listed, (std::vector<std::string>{"inner.wav"}));
    EXPECT_EQ(path, folder_.File("Sub"));
    EXPECT_EQ(name, "*.wav");
    EXPECT_EQ(buffer, "*.wav");
}

TEST_F(FileDialogTest, TheRootFolderHasNoParentToList) {
    buffer = "/*.wav";
    std::vector<std::string> rootFolders;
    std::string path;
    RunModal(new TFileDialog(nullptr, SD_FILEOPEN, buffer), [&](TDialog& d) {
        rootFolders = Lines(d.GetItemHandle(ID_DLIST));
        path = GetWindowText(d.GetItemHandle(ID_FPATH));
        d.CloseWindow(IDCANCEL);
    });
    EXPECT_EQ(path, "/");
    ASSERT_FALSE(rootFolders.empty());
    EXPECT_EQ(std::count(rootFolders.begin(), rootFolders.end(), "[..]"), 0);
    EXPECT_NE(std::find(rootFolders.begin(), rootFolders.end(), "[tmp]"), rootFolders.end());
}

TEST_F(FileDialogTest, OneClickOnAFileShowsItsNameAndKeepsTheDialogOpen) {
    bool open = false;
    std::string name;
    Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
        auto* list = static_cast<Fl_Hold_Browser*>(d.GetItemHandle(ID_FLIST));
        list->select(2);
        Fl::e_clicks = 0;
        list->do_callback();
        open = !d.HasEnded();
        name = static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME))->value();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(name, "Song.WAV");
    EXPECT_EQ(buffer, "*.wav");
}

// The starting text is selected as a whole: what is typed replaces it.
TEST_F(FileDialogTest, TypingReplacesTheStartingPattern) {
    std::string name;
    Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
        auto* input = static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME));
        Fl::e_keysym = 0;
        ASSERT_TRUE(input->take_focus());
        static char typed[] = "x";
        Fl::e_keysym = 'x';
        Fl::e_state = 0;
        Fl::e_text = typed;
        Fl::e_length = 1;
        Fl::handle(FL_KEYBOARD, d.Window());
        name = input->value();
    });
    EXPECT_EQ(name, "x");
}

TEST_F(FileDialogTest, DeepFolderShowsItsEndAfterAnEllipsisAndWholeAsTooltip) {
    const std::string deep = folder_.File(std::string(80, 'p') + "/deepest folder");
    fs::create_directories(deep);
    fs::current_path(deep);
    std::string shown, tooltip, whole;
    Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
        auto& line = *static_cast<TStaticText*>(d.GetItemHandle(ID_FPATH));
        shown = line.ShownText();
        tooltip = line.tooltip() ? line.tooltip() : "";
        whole = GetWindowText(&line);
    });
    EXPECT_EQ(whole, deep);
    EXPECT_EQ(tooltip, deep);
    EXPECT_EQ(shown.rfind("\xE2\x80\xA6", 0), 0u) << shown;
    EXPECT_TRUE(shown.ends_with("/deepest folder")) << shown;
}

TEST_F(FileDialogTest, EmptyNameKeepsTheDialogOpen) {
    bool open = false;
    Run(SD_FILEOPEN, {"   "}, [&](TFileDialog& d) { open = !d.HasEnded(); });
    EXPECT_TRUE(open);
}

TEST_F(FileDialogTest, CancelLeavesThePatternInTheBuffer) {
    // Buffer "*.wav" from the caller; the dialog must not touch it.
    EXPECT_EQ(Run(SD_FILEOPEN, {}), IDCANCEL);
    EXPECT_EQ(buffer, "*.wav");
    buffer = "*.wav";
    auto* dialog = new TFileDialog(nullptr, SD_FILESAVE, buffer);
    EXPECT_EQ(RunModal(dialog, [](TDialog& d) { CloseByWindowManager(*d.Window()); }), IDCANCEL);
    EXPECT_EQ(buffer, "*.wav");
}

TEST_F(FileDialogTest, DoubleClickOnAFileChoosesIt) {
    buffer = "*.wav";
    auto* dialog = new TFileDialog(nullptr, SD_FILEOPEN, buffer);
    int code = RunModal(dialog, [&](TDialog&) {
        auto* list = static_cast<Fl_Hold_Browser*>(dialog->GetItemHandle(ID_FLIST));
        list->select(2);
        Fl::e_clicks = 1;
        list->do_callback();
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(buffer, folder_.File("Song.WAV"));
}

// Awkward names, each in a folder of its own beside "plain.wav": typed into
// the name field, or chosen from the list by a click and OK.
class FileNameTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(folder_.path());
        TFileDialog::StartInWorkingFolder();
    }
    void TearDown() override { fs::current_path(previous_); }

    // The folder holds these files and nothing else.
    void MakeOnly(const std::vector<std::string>& names) {
        for (const auto& entry : fs::directory_iterator(folder_.path())) fs::remove_all(entry.path());
        MakeFiles(names);
    }
    void MakeFiles(const std::vector<std::string>& names) {
        for (const std::string& name : names) WriteBytes(folder_.File(name), "x");
    }

    // Runs the open dialog on "*"; the action works on the shown dialog.
    int Run(const std::function<void(TFileDialog&)>& action) {
        buffer.assign(1, '*');  // not = "*": GCC 12 warns falsely of an overlap there
        auto* dialog = new TFileDialog(nullptr, SD_FILEOPEN, buffer);
        return RunModal(dialog, [&](TDialog&) {
            action(*dialog);
            if (!dialog->HasEnded()) PressKey(*dialog->Window(), FL_Escape);
        });
    }

    TScratchDir folder_;
    fs::path previous_;
    std::string buffer;
};

Fl_Hold_Browser& FileList(TFileDialog& d) { return *static_cast<Fl_Hold_Browser*>(d.GetItemHandle(ID_FLIST)); }
Fl_Input& NameField(TFileDialog& d) { return *static_cast<Fl_Input*>(d.GetItemHandle(ID_FNAME)); }

void TypeAndEnter(TFileDialog& d, const std::string& typed) {
    NameField(d).value(typed.c_str());
    NameField(d).take_focus();
    PressKey(*d.Window(), FL_Enter);
}

TEST_F(FileNameTest, ListedNameIsChosenExactlyAsItIsSpelled) {
    const std::string names[] = {"[x].wav", "a]b.wav", "st*r.wav", "q?.wav", "@bold.wav", "R&B.wav",
                                 " lead.wav", "trail.wav  ", "Fran\xC3\xA7" "ais \xE2\x99\xAA.wav"};
    for (const std::string& name : names) {
        MakeOnly({name, "plain.wav"});
        std::vector<std::string> listed;
        int code = Run([&](TFileDialog& d) {
            for (int i = 1; i <= FileList(d).size(); ++i) listed.push_back(FileList(d).text(i));
            auto row = std::find(listed.begin(), listed.end(), name);
            ASSERT_NE(row, listed.end()) << name;
            FileList(d).select(int(row - listed.begin()) + 1);
            FileList(d).take_focus();
            FileList(d).do_callback();
            EXPECT_STREQ(NameField(d).value(), name.c_str());
            PressKey(*d.Window(), FL_Enter);
        });
        EXPECT_EQ(code, IDOK) << name;
        EXPECT_EQ(buffer, folder_.File(name)) << name;
    }
}

TEST_F(FileNameTest, TypedBracketsAreAPatternOnlyWhenNoFileHasThatName) {
    struct Case { std::vector<std::string> files; std::string typed; bool chosen; std::vector<std::string> listed; };
    const Case cases[] = {
        {{"[x].wav", "plain.wav"}, "[x].wav", true, {}},
        {{"a]b.wav", "plain.wav"}, "a]b.wav", true, {}},
        {{"a.wav", "b.wav", "plain.wav"}, "[ab].wav", false, {"a.wav", "b.wav"}},
        {{"st*r.wav", "stXr.wav", "plain.wav"}, "st*r.wav", false, {"st*r.wav", "stXr.wav"}},
        {{"q?.wav", "qq.wav", "plain.wav"}, "q?.wav", false, {"q?.wav", "qq.wav"}},
        {{"@bold.wav", "plain.wav"}, "@bold.wav", true, {}},
        {{"R&B.wav", "plain.wav"}, "  R&B.wav ", true, {}},
    };
    for (const Case& c : cases) {
        MakeOnly(c.files);
        std::vector<std::string> listed;
        int code = Run([&](TFileDialog& d) {
            TypeAndEnter(d, c.typed);
            if (d.HasEnded()) return;
            for (int i = 1; i <= FileList(d).size(); ++i) listed.push_back(FileList(d).text(i));
        });
        EXPECT_EQ(code == IDOK, c.chosen) << c.typed;
        if (c.chosen) {
            EXPECT_EQ(buffer, folder_.File(Trimmed(c.typed))) << c.typed;
        } else {
            EXPECT_EQ(listed, c.listed) << c.typed;
        }
    }
}

// The width of the dark pixels (text) in a row of the list as it shows.
int TextWidthInRow(Fl_Hold_Browser& list, int row) {
    int rowHeight = list.textsize() + 2;
    TPixels pixels = ReadPixels(*list.window(), list.x() + 3, list.y() + 3 + (row - 1) * rowHeight,
                                list.w() - 6 - list.scrollbar_size(), rowHeight - 1);
    int first = pixels.x + pixels.w, last = pixels.x - 1;
    for (int y = pixels.y; y < pixels.y + pixels.h; ++y)
        for (int x = pixels.x; x < pixels.x + pixels.w; ++x) {
            std::uint32_t c = pixels.At(x, y);
            if (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF) < 3 * 128) first = std::min(first, x), last = std::max(last, x);
        }
    return last - first + 1;
}

TEST_F(FileNameTest, ListDrawsAtSignNamesAsText) {
    for (const char* name : {"@bold.wav", "@C1.wav", "@.wav"}) {
        MakeOnly({name});
        Run([&](TFileDialog& d) {
            auto& list = FileList(d);
            EXPECT_STREQ(list.text(1), name);
            fl_font(list.textfont(), list.textsize());
            // Read as a format code, "@b" would draw the rest in bold,
            // "@C1" in red, "@." nothing: none as wide as the whole name.
            EXPECT_NEAR(TextWidthInRow(list, 1), int(fl_width(name)), 3) << name;
        });
    }
}

TEST_F(FileNameTest, ArrowKeysBrowseTheFilesWithTheFocusInTheList) {
    MakeFiles({"a.wav", "b.wav", "c.wav", "d.wav"});
    Run([&](TFileDialog& d) {
        auto& list = FileList(d);
        list.take_focus();
        list.select(1);
        list.do_callback();
        for (int row = 2; row <= 4; ++row) {
            PressKey(*d.Window(), FL_Down);
            EXPECT_EQ(list.value(), row);
            EXPECT_EQ(Fl::focus(), &list) << row;
            EXPECT_EQ(std::string(NameField(d).value()), std::string(1, char('a' + row - 1)) + ".wav");
        }
        PressKey(*d.Window(), FL_Up);
        EXPECT_EQ(list.value(), 3);
        EXPECT_STREQ(NameField(d).value(), "c.wav");
    });
}

}  // namespace

namespace {

// Every way of moving the listing leaves the process's working folder where
// it was, and the next dialog starts in the folder the last one showed.
TEST_F(FileDialogTest, MovingTheListingKeepsTheWorkingFolderAndTheNextDialogStartsThere) {
    fs::create_directory(folder_.File("Sub/Deeper"));
    struct Move { const char* how; std::function<void(TFileDialog&)> act; std::string shown; };
    const Move moves[] = {
        {"typed folder", [](TFileDialog& d) { TypeAndEnter(d, "Sub"); }, folder_.File("Sub")},
        {"typed folder and pattern", [](TFileDialog& d) { TypeAndEnter(d, "Sub/*.txt"); }, folder_.File("Sub")},
        {"typed folder ending in a slash", [](TFileDialog& d) { TypeAndEnter(d, "Sub/Deeper/"); },
         folder_.File("Sub/Deeper")},
        {"double click", [](TFileDialog& d) { ClickFolderRow(d, "[Sub]", 1); }, folder_.File("Sub")},
        {"Enter in the folder list",
         [](TFileDialog& d) {
             ClickFolderRow(d, "[Sub]", 0);
             d.GetItemHandle(ID_DLIST)->take_focus();
             PressKey(*d.Window(), FL_Enter);
         },
         folder_.File("Sub")},
    };
    for (const Move& move : moves) {
        SCOPED_TRACE(move.how);
        TFileDialog::StartInWorkingFolder();
        std::string shown, startedIn;
        Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
            move.act(d);
            shown = GetWindowText(d.GetItemHandle(ID_FPATH));
        });
        EXPECT_EQ(shown, move.shown);
        EXPECT_EQ(fs::current_path(), fs::path(folder_.path()));
        EXPECT_EQ(Run(SD_FILESAVE, {}, [&](TFileDialog& d) {
                      startedIn = GetWindowText(d.GetItemHandle(ID_FPATH));
                      TypeAndEnter(d, "next.wav");
                  }),
                  IDOK);
        EXPECT_EQ(startedIn, move.shown);
        EXPECT_EQ(buffer, move.shown + "/next.wav");
    }
}

std::string BoxText(Fl_Window& box) {
    for (int i = 0; i < box.children(); ++i)
        if (dynamic_cast<TStaticText*>(box.child(i))) return box.child(i)->label();
    return {};
}

// While it lives, the effective user is nobody when the tests run as root,
// for whom every folder can be read.
class TWithoutRootRights {
public:
    TWithoutRootRights() {
        if (geteuid() != 0) return;
        const passwd* nobody = getpwnam("nobody");
        dropped_ = setegid(nobody ? nobody->pw_gid : 65534) == 0 && seteuid(nobody ? nobody->pw_uid : 65534) == 0;
        EXPECT_TRUE(dropped_) << std::strerror(errno);
    }
    ~TWithoutRootRights() {
        if (geteuid() != 0 && seteuid(0) != 0) ADD_FAILURE() << "cannot be root again";
        if (getegid() != 0 && setegid(0) != 0) ADD_FAILURE() << "cannot take the root group again";
    }
    TWithoutRootRights(const TWithoutRootRights&) = delete;
    TWithoutRootRights& operator=(const TWithoutRootRights&) = delete;

private:
    bool dropped_ = false;
};

// A folder that is there but cannot be listed or searched, typed or picked
// in the folder list: a box names it and the reason, and the dialog stays
// where it was, the focus where it was.
TEST_F(FileDialogTest, AnUnreadableFolderIsToldInABoxAndTheDialogStays) {
    fs::create_directory(folder_.File("Locked"));
    WriteBytes(folder_.File("Locked/hidden.wav"), "x");
    // Nobody must reach the scratch folder to find the one it cannot read.
    fs::permissions(folder_.path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    struct Way { const char* how; std::function<void(TFileDialog&)> act; int focus; };
    const Way ways[] = {
        {"typed", [](TFileDialog& d) { TypeAndEnter(d, "Locked"); }, ID_FNAME},
        {"typed with a slash", [](TFileDialog& d) { TypeAndEnter(d, "Locked/"); }, ID_FNAME},
        {"typed with a pattern", [](TFileDialog& d) { TypeAndEnter(d, "Locked/*.wav"); }, ID_FNAME},
        {"double click",
         [](TFileDialog& d) {
             d.GetItemHandle(ID_DLIST)->take_focus();
             ClickFolderRow(d, "[Locked]", 1);
         },
         ID_DLIST},
        {"Enter in the folder list",
         [](TFileDialog& d) {
             ClickFolderRow(d, "[Locked]", 0);
             d.GetItemHandle(ID_DLIST)->take_focus();
             PressKey(*d.Window(), FL_Enter);
         },
         ID_DLIST},
    };
    // Neither listed nor searched; searched only; listed only: for every
    // class of user, so that nobody has them too.
    using enum fs::perms;
    const fs::perms rights[] = {none, owner_exec | group_exec | others_exec, owner_read | group_read | others_read};
    for (fs::perms right : rights) {
        fs::permissions(folder_.File("Locked"), right);
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.how) + ", rights " + std::to_string(int(right)));
            std::string told, caption, shownPath, name;
            std::vector<std::string> listed;
            bool open = false, focusBack = false;
            Run(SD_FILEOPEN, {}, [&](TFileDialog& d) {
                WhenBoxShows("File Open", [&](Fl_Window& box) {
                    if (&box == d.Window()) return;
                    told = BoxText(box);
                    PressKey(box, FL_Enter);
                });
                {
                    TWithoutRootRights asUser;
                    way.act(d);
                }
                open = !d.HasEnded();
                shownPath = GetWindowText(d.GetItemHandle(ID_FPATH));
                listed = Lines(d.GetItemHandle(ID_FLIST));
                focusBack = Fl::focus() == d.GetItemHandle(way.focus);
            });
            EXPECT_EQ(told, folder_.File("Locked") + "\nPermission denied");
            EXPECT_TRUE(open);
            EXPECT_EQ(shownPath, folder_.path());
            EXPECT_EQ(listed, (std::vector<std::string>{"a.wav", "Song.WAV"}));
            EXPECT_TRUE(focusBack);
            EXPECT_EQ(buffer, "*.wav");
        }
    }
}

// Home and End select the first and the last file, and the page keys a
// page further, as the arrow keys select: the name field follows.
TEST_F(FileNameTest, HomeEndAndThePageKeysSelectAndTheNameFollows) {
    std::vector<std::string> names;
    for (int i = 10; i < 50; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%d.wav", i);
        names.push_back(name);
    }
    MakeFiles(names);
    Run([&](TFileDialog& d) {
        auto& list = FileList(d);
        list.take_focus();
        auto press = [&](int key) {
            PressKey(*d.Window(), key);
            EXPECT_EQ(Fl::focus(), &list);
            EXPECT_TRUE(list.value() >= 1 && list.displayed(list.value())) << list.value();
            EXPECT_STREQ(NameField(d).value(), list.value() ? list.text(list.value()) : "") << list.value();
            return list.value();
        };
        struct Step { int key; int row; };
        const Step steps[] = {{FL_End, 40}, {FL_Up, 39}, {FL_Home, 1}, {FL_Down, 2}, {FL_End, 40},
                              {FL_Page_Down, 40}, {FL_Home, 1}, {FL_Page_Up, 1}};
        for (const Step& step : steps) EXPECT_EQ(press(step.key), step.row) << "key " << step.key;
        // A page down from the first row reaches the last row wholly in
        // view (the view stays; one more row down scrolls it), and the
        // next one a page further; the page up keys come back.
        press(FL_Home);
        int bottom = press(FL_Page_Down);
        EXPECT_GT(bottom, 2);
        EXPECT_EQ(list.position(), 0);
        ASSERT_LT(bottom, list.size());
        EXPECT_EQ(press(FL_Down), bottom + 1);
        EXPECT_GT(list.position(), 0);
        EXPECT_EQ(press(FL_Up), bottom);
        EXPECT_EQ(press(FL_Page_Down), 2 * bottom - 1);
        EXPECT_EQ(press(FL_Page_Up), bottom);
        EXPECT_EQ(press(FL_Page_Up), 1);
    });
}

}  // namespace
