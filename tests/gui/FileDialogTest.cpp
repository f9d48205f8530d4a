// The file dialogs: what they list, what OK does with a name, a pattern or
// a folder, and what they leave in the caller's buffer. Full paths keep
// their letter case and their whole length.
#include <gtest/gtest.h>
#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "FileDialog.h"
#include "GuiTestSupport.h"

namespace fs = std::filesystem;

namespace {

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

    fs::current_path(folder_.path());
    Run(SD_FILEOPEN, {"*.txt"}, [&](TFileDialog& d) { txtFiles = Lines(d.GetItemHandle(ID_FLIST)); });
    EXPECT_EQ(txtFiles, (std::vector<std::string>{"notes.txt"}));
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

}  // namespace
