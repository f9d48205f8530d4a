// The resource script: the parser, and the program's script against the
// menu and dialog tables it must reproduce.

#include <gtest/gtest.h>
#include "GuiTestSupport.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "CommandIds.h"
#include "Module.h"
#include "Resources.h"
#include "StaticText.h"

namespace {

// The tests below check two things: the program's own script, read through this one accessor, and
// small scripts given to ParseResourceScript as text. The first sort look a menu, dialog or icon
// up by name, assert that it was found, and then compare it with tables written out by hand. The
// second sort check either the parsed templates or the exact error text. The last tests go further
// along the path, from a parsed template to a dialog's window and from a script file to an open
// module. Script() returns a reference into the test module, so those lookups read the module's
// own resources and not a copy.
const TResourceScript& Script() { return TestModule()->resources; }

// The order of the bar is part of the check: items are compared by position, the five plain
// commands first and then the right-aligned popup.
TEST(ResourceScript, MenuCommandsInOrderWithHelpPopupAtTheRight) {
    const TMenuTemplate* menu = Script().FindMenu("COMMANDS");
    ASSERT_NE(menu, nullptr);
    struct Item { const char* text; int id; };
    const Item bar[] = {{"E&xit", 201}, {"&In-File", 206}, {"&Out-File", 207},
                        {"Adjust-&Equalizer", 204}, {"&Apply-to-WAV...", 205}};
    // This has to be an assertion that ends the test, because items[5] and the loop below index
    // the vector without a further check.
    ASSERT_EQ(menu->items.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(menu->items[i].text, bar[i].text);
        EXPECT_EQ(menu->items[i].id, bar[i].id);
        EXPECT_FALSE(menu->items[i].IsPopup());
        EXPECT_FALSE(menu->items[i].rightAligned);
    }
    // Index 5 is the sixth item, which the loop above leaves out because it is a popup: it is
    // checked by its entries and has no id compared here.
    const TMenuItemTemplate& help = menu->items[5];
    EXPECT_EQ(help.text, "&Help");
    EXPECT_TRUE(help.rightAligned);
    ASSERT_EQ(help.popup.size(), 2u);
    EXPECT_EQ(help.popup[0].text, "&Help");
    EXPECT_EQ(help.popup[0].id, 202);
    EXPECT_EQ(help.popup[1].text, "About");
    EXPECT_EQ(help.popup[1].id, 203);
}

// One row of a hand-written layout table. An id of -1 is the number the script gives to controls
// that the code does not address, so several rows may share it. A null text means that the text is
// not compared, while "" demands an empty one.
struct TExpectedControl {
    TControlKind kind;
    int id;
    const char* text;
    int x, y, w, h;
};

// Compares a dialog with its table row by row, so the order of the controls matters as well as
// their values. The function returns void because the ASSERT macros leave it with a plain return;
// a failed ASSERT here ends only this helper, and the calling test goes on.
void ExpectControls(const char* dialog, const std::vector<TExpectedControl>& expected) {
    const TDialogTemplate* layout = Script().FindDialog(dialog);
    ASSERT_NE(layout, nullptr) << dialog;
    ASSERT_EQ(layout->controls.size(), expected.size()) << dialog;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TControlTemplate& c = layout->controls[i];
        const TExpectedControl& e = expected[i];
        // Controls with id -1 can't be told apart by number, so the trace adds the dialog name and
        // the index to any failure in this round of the loop.
        SCOPED_TRACE(std::string(dialog) + " control " + std::to_string(i));
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
        // Only a null pointer skips the comparison. A row with "" still gets here and fails if the
        // control has a text.
        if (e.text) {
            EXPECT_EQ(c.text, e.text);
        }
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.width, e.w);
        EXPECT_EQ(c.height, e.h);
    }
}

using K = TControlKind;

// Checks the dialog's frame first and its controls after that, through ExpectControls. The ids 113
// to 117 are the ones the code binds; the other rows are fixed labels and frames.
TEST(ResourceScript, StatusDialogTemplate) {
    const TDialogTemplate* layout = Script().FindDialog("DIALOG_STATUS");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->caption, "Status");
    // In Win32 WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together. The masked value is
    // therefore compared with the whole constant, since a plain test for non-zero would also pass
    // with one of the two bits set.
    EXPECT_EQ(layout->style & WS_CAPTION, WS_CAPTION);
    // Putting the four numbers into vectors makes one comparison of them, and a failure prints the
    // whole rectangle.
    EXPECT_EQ((std::vector<int>{layout->x, layout->y, layout->width, layout->height}),
              (std::vector<int>{12, 55, 273, 131}));
    ExpectControls("DIALOG_STATUS", {
        {K::LeftText, -1, "Input File:", 23, 16, 40, 10},
        {K::LeftText, -1, "Output File:", 23, 25, 40, 11},
        {K::LeftText, 113, "", 68, 16, 180, 8},
        {K::LeftText, 114, "", 68, 25, 180, 8},
        {K::BlackFrame, -1, "", 18, 10, 235, 30},
        {K::BlackFrame, -1, "", 18, 60, 235, 10},
        {K::LeftText, -1, "Percent Complete", 105, 50, 60, 10},
        {K::LeftText, -1, "0 %", 15, 50, 16, 10},
        {K::LeftText, -1, "100 %", 245, 50, 20, 10},
        {K::PushButton, 115, "Do it !", 145, 110, 30, 15},
        {K::PushButton, 116, "Cancel", 95, 110, 30, 15},
        {K::LeftText, 117, "", 70, 86, 180, 10},
        {K::LeftText, -1, "Data Format:", 21, 86, 45, 10},
    });
    // Reads as "a push button implies a tab stop": controls of other kinds pass by the first half,
    // so only buttons 115 and 116 have their style looked at.
    for (const TControlTemplate& c : layout->controls)
        EXPECT_TRUE(c.kind != K::PushButton || (c.style & WS_TABSTOP));
}

TEST(ResourceScript, FrequencyDialogTemplate) {
    const TDialogTemplate* layout = Script().FindDialog("DIALOG_FADJ");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->caption, "Set Frequency Adjustment");
    EXPECT_EQ((std::vector<int>{layout->x, layout->y, layout->width, layout->height}),
              (std::vector<int>{14, 25, 273, 148}));
    std::vector<TExpectedControl> expected;
    // The nine sliders are evenly spaced, so their rows are computed: i = 0 gives id 101 at x 54,
    // and i = 8 gives id 109 at x 54 + 200 = 254.
    for (int i = 0; i < 9; ++i) expected.push_back({K::VerticalScrollBar, 101 + i, "", 54 + 25 * i, 10, 10, 85});
    const TExpectedControl labels[] = {
        {K::LeftText, -1, "31", 56, 105, 10, 8},     {K::LeftText, -1, "62", 81, 105, 10, 8},
        {K::LeftText, -1, "125", 102, 105, 16, 8},   {K::LeftText, -1, "250", 126, 105, 16, 8},
        {K::LeftText, -1, "500", 151, 105, 15, 8},   {K::LeftText, -1, "1000", 176, 105, 16, 8},
        {K::LeftText, -1, "2000", 201, 105, 16, 8},  {K::LeftText, -1, "4000", 226, 105, 16, 8},
        {K::LeftText, -1, "8000", 251, 105, 16, 8},  {K::LeftText, -1, "+12 dB", 9, 15, 25, 8},
        {K::LeftText, -1, "0 dB", 15, 50, 20, 8},    {K::LeftText, -1, "-12 dB", 10, 85, 25, 8},
        {K::PushButton, 110, "Cancel", 125, 125, 30, 15}, {K::PushButton, 111, "OK", 175, 125, 30, 15},
        {K::PushButton, 112, "Flat", 75, 125, 30, 15},
    };
    // The scroll bars must come before the labels, because ExpectControls compares by position: 9
    // sliders and 15 further rows make the 24 controls expected.
    expected.insert(expected.end(), std::begin(labels), std::end(labels));
    ExpectControls("DIALOG_FADJ", expected);
    // The first nine controls are the scroll bars, as the table above has it, so the index needs
    // no lookup by id.
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(layout->controls[i].style & WS_TABSTOP);
}

TEST(ResourceScript, AboutBoxTemplateHasNoCaptionBar) {
    const TDialogTemplate* layout = Script().FindDialog("DIALOG_ABOUT");
    ASSERT_NE(layout, nullptr);
    // WS_DLGFRAME is one of the two bits of WS_CAPTION, so this box may have some of the caption's
    // bits but not both. The pair of checks pins that down: not the full caption, yet the dialog
    // frame is there.
    EXPECT_NE(layout->style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(layout->style & WS_DLGFRAME);
    EXPECT_EQ((std::vector<int>{layout->x, layout->y, layout->width, layout->height}),
              (std::vector<int>{53, 41, 161, 142}));
    // Rows with a null text still fix the kind, id and rectangle of the control; only the wording
    // is left open.
    ExpectControls("DIALOG_ABOUT", {
        {K::CenteredText, -1, "Tavrelle for .WAV files", 30, 25, 100, 8},
        {K::CenteredText, -1, "Version 1.0", 58, 40, 45, 8},
        {K::CenteredText, -1, nullptr, 50, 55, 60, 8},
        {K::PushButton, 141, "OK", 70, 120, 25, 15},
        {K::CenteredText, -1, nullptr, 38, 70, 85, 8},
        {K::Icon, -1, "TAVROICON", 10, 5, 16, 16},
        {K::CenteredText, -1, nullptr, 13, 85, 135, 8},
        {K::CenteredText, -1, nullptr, 8, 100, 145, 8},
    });
}

// Every control the code binds, by the name the code uses, in the template
// it binds it from; numbers as the script has always had them.
TEST(ResourceScript, EveryBoundIdIsInItsTemplateOfTheKindTheCodeExpects) {
    // Each row holds both the constant the code uses and its number written out. The lookup goes
    // by the constant, so if the constant and the script were renumbered together it would still
    // succeed; only the comparison with the number would notice.
    struct Bound { const char* dialog; int id; int number; TControlKind kind; };
    // Ids are unique only within a dialog. For example, 101 is the first slider in DIALOG_FADJ but
    // the path text in both file dialogs, which is why each row names its template.
    const Bound bound[] = {
        {"DIALOG_STATUS", ID_INPUT_NAME, 113, K::LeftText},
        {"DIALOG_STATUS", ID_OUTPUT_NAME, 114, K::LeftText},
        {"DIALOG_STATUS", ID_DOIT, 115, K::PushButton},
        {"DIALOG_STATUS", ID_CANCEL_STATUS, 116, K::PushButton},
        {"DIALOG_STATUS", ID_DATA_FORMAT, 117, K::LeftText},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 0, 101, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 1, 102, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 2, 103, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 3, 104, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 4, 105, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 5, 106, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 6, 107, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 7, 108, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_FIRST_SLIDER + 8, 109, K::VerticalScrollBar},
        {"DIALOG_FADJ", ID_CANCEL_FADJ, 110, K::PushButton},
        {"DIALOG_FADJ", ID_OK_FADJ, 111, K::PushButton},
        {"DIALOG_FADJ", ID_FLAT, 112, K::PushButton},
        {"DIALOG_ABOUT", ID_ABOUT_OK, 141, K::PushButton},
        {"32512", ID_FNAME, 100, K::Edit},
        {"32512", ID_FPATH, 101, K::LeftText},
        {"32512", ID_FLIST, 102, K::ListBox},
        {"32512", ID_DLIST, 103, K::ListBox},
        {"32512", IDOK, 1, K::DefaultPushButton},
        {"32512", IDCANCEL, 2, K::PushButton},
        {"32513", ID_FNAME, 100, K::Edit},
        {"32513", ID_FPATH, 101, K::LeftText},
        {"32513", ID_DLIST, 103, K::ListBox},
        {"32513", IDOK, 1, K::DefaultPushButton},
        {"32513", IDCANCEL, 2, K::PushButton},
    };
    // The file dialogs are stored under their number as text, "32512" and "32513", so the table's
    // names are only right while these constants keep these values.
    EXPECT_EQ(SD_FILEOPEN, 32512);
    EXPECT_EQ(SD_FILESAVE, 32513);
    for (const Bound& b : bound) {
        SCOPED_TRACE(std::string(b.dialog) + " control " + std::to_string(b.number));
        EXPECT_EQ(b.id, b.number);
        const TDialogTemplate* layout = Script().FindDialog(b.dialog);
        ASSERT_NE(layout, nullptr);
        // Takes the first control with the id. The assertion after it must come before found is
        // used, since the end iterator can't be dereferenced.
        auto found = std::find_if(layout->controls.begin(), layout->controls.end(),
                                  [&](const TControlTemplate& c) { return c.id == b.id; });
        ASSERT_NE(found, layout->controls.end());
        EXPECT_EQ(found->kind, b.kind);
    }
}

// Compares by id and not by position; the order of the bar is checked by the first menu test. Both
// the command's number and its text must match.
TEST(ResourceScript, EveryMenuCommandIsInTheMenu) {
    struct Command { int id; int number; const char* text; };
    const Command commands[] = {
        {CM_EXIT, 201, "E&xit"},     {CM_HELP, 202, "&Help"},   {CM_ABOUT, 203, "About"},
        {CM_ADJUST, 204, "Adjust-&Equalizer"}, {CM_APPLY, 205, "&Apply-to-WAV..."},
        {CM_INFILE, 206, "&In-File"}, {CM_OUTFILE, 207, "&Out-File"},
    };
    const TMenuTemplate* menu = Script().FindMenu("COMMANDS");
    ASSERT_NE(menu, nullptr);
    // Flattens the bar and its popups, one level deep, into a map from command id to text. If an
    // id occurred twice, the later text would replace the earlier one.
    std::map<int, std::string> items;
    for (const TMenuItemTemplate& item : menu->items) {
        // A popup's own title is left out because it stands for no command. So the "&Help" found
        // under 202 is the entry inside the popup and not the popup of the same name. For a plain
        // item the inner loop below has nothing to go through.
        if (!item.IsPopup()) items[item.id] = item.text;
        for (const TMenuItemTemplate& sub : item.popup) items[sub.id] = sub.text;
    }
    for (const Command& c : commands) {
        EXPECT_EQ(c.id, c.number);
        // Asserted before the map is indexed, because operator[] on a missing id would insert an
        // empty text instead of reporting the absence.
        ASSERT_EQ(items.count(c.id), 1u) << c.number;
        EXPECT_EQ(items[c.id], c.text);
    }
}

// The two lookups are asserted first, since the caption checks go straight through the returned
// pointers.
TEST(ResourceScript, FileDialogsHaveTheirCaptions) {
    ASSERT_NE(Script().FindDialog("32512"), nullptr);
    ASSERT_NE(Script().FindDialog("32513"), nullptr);
    EXPECT_EQ(Script().FindDialog("32512")->caption, "File Open");
    EXPECT_EQ(Script().FindDialog("32513")->caption, "File Save As");
}

TEST(ResourceScript, IconIsSixtyFourSquareInSixteenColours) {
    HICON icon = LoadIcon(TestModule(), "TAVROICON");
    ASSERT_NE(icon, nullptr);
    std::string xpm = ReadText(TestModule()->PathOf(Script().icons.at("TAVROICON")));
    // The first string of an XPM file gives width, height, number of colours and characters per
    // pixel, so this one text shows 64 by 64 in 16 colours. The quotes are part of the search, so
    // a longer string that merely contains these numbers does not match.
    EXPECT_NE(xpm.find("\"64 64 16 1\""), std::string::npos);
    EXPECT_EQ(LoadIcon(TestModule(), "NOSUCHICON"), nullptr);
}

// For a CONTROL statement the kind comes from the class name together with the style: "static"
// alone may become a frame, an icon or a text. Further flags such as WS_CHILD or WS_TABSTOP must
// not disturb the choice, and the class is accepted in any case, as "static", "Static" and "EDIT"
// show.
TEST(ResourceScript, GenericControlStatementsMapToKinds) {
    std::string error;
    auto script = ParseResourceScript(R"(
        D DIALOG 1, 2, 30, 40
        BEGIN
            CONTROL "", 5, "static", SS_BLACKFRAME | WS_CHILD, 1, 2, 3, 4
            CONTROL "Go", 6, "button", BS_DEFPUSHBUTTON | WS_TABSTOP, 1, 2, 3, 4
            CONTROL "", 7, "scrollbar", SBS_VERT, 1, 2, 3, 4
            CONTROL "Say ""hi""", 8, "static", SS_CENTER, 1, 2, 3, 4
            /* a comment
               over lines */
            SCROLLBAR 9, 1, 2, 3, 4
            CONTROL "TAVROICON", 10, "static", SS_ICON, 1, 2, 3, 4
            CONTROL "r", 11, "Static", SS_RIGHT, 1, 2, 3, 4
            CONTROL "", 12, "EDIT", ES_AUTOHSCROLL | WS_TABSTOP, 1, 2, 3, 4
            CONTROL "", 13, "listbox", LBS_NOTIFY | WS_VSCROLL, 1, 2, 3, 4
            CONTROL "", 14, "scrollbar", SBS_HORZ, 1, 2, 3, 4
            CONTROL "b", 15, "button", BS_PUSHBUTTON, 1, 2, 3, 4
            CONTROL "l", 16, "static", SS_LEFT, 1, 2, 3, 4
            PUSHBUTTON "n", 17, 1, 2, 3, 4, WS_TABSTOP | WS_GROUP | NOT WS_TABSTOP
        END)", error);
    ASSERT_TRUE(script) << error;
    const auto& c = script->dialogs.at("D").controls;
    // The script numbers its controls from 5 to 17 in order, so a control's index is its id less
    // 5. The checks below rely on that, and on all 13 being there.
    ASSERT_EQ(c.size(), 13u);
    const TControlKind more[] = {K::Icon, K::RightText, K::Edit, K::ListBox, K::HorizontalScrollBar, K::PushButton,
                                 K::LeftText, K::PushButton};
    // Index 5 + i holds id 10 + i, so the failure text names the control by the id it has in the
    // script: i = 0 is the icon, 10, and i = 7 the PUSHBUTTON, 17.
    for (std::size_t i = 0; i < std::size(more); ++i) EXPECT_EQ(c[5 + i].kind, more[i]) << "control " << 10 + i;
    EXPECT_EQ(c[5].text, "TAVROICON");
    // NOT clears the flag that comes after it.
    EXPECT_EQ(c[12].style, WS_GROUP);
    EXPECT_EQ(c[0].kind, K::BlackFrame);
    EXPECT_EQ(c[1].kind, K::DefaultPushButton);
    EXPECT_EQ(c[2].kind, K::VerticalScrollBar);
    EXPECT_EQ(c[3].kind, K::CenteredText);
    // Inside a quoted text two quotes stand for one, so "Say ""hi""" is a single string and does
    // not end at the second quote.
    EXPECT_EQ(c[3].text, "Say \"hi\"");
    // This is the short SCROLLBAR statement, which gives no style; it becomes a horizontal bar, as
    // the CONTROL with SBS_HORZ does.
    EXPECT_EQ(c[4].kind, K::HorizontalScrollBar);
}

TEST(ResourceScript, SyntaxErrorsNameTheLine) {
    struct Case { const char* script; const char* message; };
    const Case cases[] = {
        {"M MENU\nBEGIN\n MENUITEM \"x\" 5\nEND", "line 3: ',' expected"},
        {"M MENU\nBEGIN\n MENUITEM \"x, 5\nEND", "line 3: unterminated string"},
        {"D DIALOG 1, 2, 3\nBEGIN\nEND", "line 2: ',' expected"},
        {"D DIALOG 1, 2, 3, 4\nBEGIN\n BUTTONX 1\nEND", "line 3: unknown control statement BUTTONX"},
        {"D DIALOG 1, 2, 3, 4\nBEGIN\n CONTROL \"\", 1, \"combo\", 0, 1, 2, 3, 4\nEND",
         "line 3: unknown control class combo"},
        {"X BITMAP \"a.bmp\"", "line 1: unknown resource type BITMAP"},
        {"D DIALOG 1, 2, 3, 4\nSTYLE WS_NOPE\nBEGIN\nEND", "line 2: number expected"},
        {"D DIALOG 1, 2, 3x, 4\nBEGIN\nEND", "line 1: number expected"},
        {"M MENU\nBEGIN\n POPUP \"p\"\n BEGIN\n END\nEND", "line 6: empty POPUP"},
        {"/* one\ntwo\nthree */\nX BITMAP \"a.bmp\"", "line 4: unknown resource type BITMAP"},
        {"#define 1X 5", "line 1: name expected after #define"},
        {"\n#define X 1 2", "line 2: one value expected after #define X"},
        {"#include \"ids.h", "line 1: #include \"file\" expected"},
        {"#pragma pack", "line 1: unknown directive #pragma"},
    };
    for (const Case& c : cases) {
        std::string error;
        // A failed parse must give back no script at all, and the message is compared whole, so
        // any change of wording shows up here.
        EXPECT_FALSE(ParseResourceScript(c.script, error)) << c.script;
        EXPECT_EQ(error, c.message) << c.script;
    }
}

// Headers a test script may include, by name.
TScriptContext WithFiles(std::map<std::string, std::string> files) {
    // Stands in for the disk: the parser asks readInclude for a header by name and gets its text,
    // or nullopt if there is none. The lambda keeps its own copy of the map, because the context
    // is used after this function has returned and its parameter is gone.
    TScriptContext context;
    context.readInclude = [files](const std::string& name) -> std::optional<std::string> {
        auto found = files.find(name);
        if (found == files.end()) return std::nullopt;
        return found->second;
    };
    return context;
}

TEST(ResourceScript, DefinedNamesStandForTheirNumbersAndTexts) {
    TScriptContext context = WithFiles({{"ids.h",
                                         "// ids\n"
                                         "#pragma once\n"
                                         "\n"
                                         "/* the dialog's */\n"
                                         "#define ID_GO 0x10  // sixteen\n"
                                         "#define ID_ALSO_GO ID_GO\n"
                                         "#define CM_RUN 7\n"}});
    // The value is given as it would be written in a script, with its quotes, so it is a text and
    // not a number.
    context.predefined["TAVRELLE_VERSION"] = "\"2.5\"";
    std::string error;
    // ID_GO is defined a second time here, as 16 after the header's 0x10. That is accepted because
    // the two have the same value, although they are spelled differently.
    auto script = ParseResourceScript(R"(#include "ids.h"
        #define ID_GO 16
        #define EXTRA_STYLE 0x100
        M MENU
        BEGIN
            MENUITEM "Run", CM_RUN
        END
        SD_FILEOPEN DIALOG 1, 2, 30, 40
        BEGIN
            PUSHBUTTON "Go", ID_ALSO_GO, 1, 2, 3, 4, WS_TABSTOP | EXTRA_STYLE
            CTEXT "Version " TAVRELLE_VERSION, IDCANCEL, 1, 2, 3, 4
        END)", error, context);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->menus.at("M").items.at(0).id, 7);
    // The name before DIALOG is resolved as well: SD_FILEOPEN stands for 32512, so the template is
    // found under that number. Neither SD_FILEOPEN nor IDCANCEL is defined in the script or its
    // header; the parser knows them by itself.
    ASSERT_NE(script->FindDialog("32512"), nullptr);
    const auto& c = script->FindDialog("32512")->controls;
    ASSERT_EQ(c.size(), 2u);
    // ID_ALSO_GO leads to ID_GO and that to 0x10, which makes 16.
    EXPECT_EQ(c[0].id, 16);
    EXPECT_EQ(c[0].style, WS_TABSTOP | 0x100u);
    // Texts that stand side by side are joined, here "Version " and the predefined "2.5".
    EXPECT_EQ(c[1].text, "Version 2.5");
    EXPECT_EQ(c[1].id, 2);
}

// The line kept is that of the template's name, counted from 1 with comments and blank lines
// included: A follows two such lines and is at 3, and B follows A's three lines and is at 6.
TEST(ResourceScript, DialogTemplatesKnowTheLineTheyStartAt) {
    std::string error;
    auto script =
        ParseResourceScript("// a\n\nA DIALOG 1, 2, 3, 4\nBEGIN\nEND\nB DIALOG 1, 2, 3, 4\nBEGIN\nEND", error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->dialogs.at("A").line, 3);
    EXPECT_EQ(script->dialogs.at("B").line, 6);
}

TEST(ResourceScript, BrokenScriptsAreRefusedNamingTheLine) {
    const std::string dialog = "D DIALOG 1, 2, 3, 4\nBEGIN\nEND\n";
    const std::string menu = "M MENU\nBEGIN\n MENUITEM \"x\", 5\nEND\n";
    const std::map<std::string, std::string> headers = {
        {"a.h", "#define A 1\n\n#define A 2\n"},
        {"b.h", "#define B 3\n"},
        {"c.h", "// fine\n/* never closed\n#define C 1\n"},
        {"d.h", "#define D 1\n#include \"b.h\"\n#define B 4\n"},
        {"e.h", "#ifdef E\n"},
        {"f.h", "\n#include \"f.h\"\n"},
    };
    struct Case { const char* what; std::string script; const char* message; };
    // The limits depend on where a number is used: ids must fit an int, positions a signed 16-bit
    // number, and sizes run from 0 to 32767. A style may be written as a signed or an unsigned
    // 32-bit value, hence the range from -2147483648 to 4294967295. Twenty nines don't fit even a
    // long long, yet the message for an id is the same as for a smaller overflow.
    const Case cases[] = {
        {"a second dialog of a name", dialog + "\n" + dialog,
         "line 5: a second DIALOG named D (the first at line 1)"},
        {"a second menu of a name", menu + menu, "line 5: a second MENU named M (the first at line 1)"},
        {"a second icon of a name", "I ICON \"a.xpm\"\nD ICON \"d.xpm\"\nI ICON \"b.xpm\"",
         "line 3: a second ICON named I (the first at line 1)"},
        {"a comment never closed", "M MENU\nBEGIN\n/* open\n MENUITEM \"x\", 5\nEND", "line 3: unterminated comment"},
        {"an id past int", "M MENU\nBEGIN\n MENUITEM \"x\", 99999999999\nEND",
         "line 3: 99999999999 is out of range (-2147483648 to 2147483647)"},
        {"an id past long long", "M MENU\nBEGIN\n MENUITEM \"x\",\n 99999999999999999999\nEND",
         "line 4: 99999999999999999999 is out of range (-2147483648 to 2147483647)"},
        {"a negative dialog width", "D DIALOG 1, 2, -3, 4\nBEGIN\nEND",
         "line 1: -3 is out of range (0 to 32767)"},
        {"a control height past 16 bits", "D DIALOG 1, 2, 3, 4\nBEGIN\n LTEXT \"\", 1, 2, 3, 4, 32768\nEND",
         "line 3: 32768 is out of range (0 to 32767)"},
        {"a position past 16 bits", "D DIALOG 1, -32769, 3, 4\nBEGIN\nEND",
         "line 1: -32769 is out of range (-32768 to 32767)"},
        {"a style past 32 bits", "D DIALOG 1, 2, 3, 4\nSTYLE 0x100000000\nBEGIN\nEND",
         "line 2: 0x100000000 is out of range (-2147483648 to 4294967295)"},
        {"an undefined name", "M MENU\nBEGIN\n\n MENUITEM \"x\", CM_NOPE\nEND", "line 4: number expected"},
        {"a name defined again otherwise in a header", "#include \"a.h\"\n",
         "a.h line 3: A defined again as 2 (1 at a.h line 1)"},
        {"a header's name defined again otherwise in the script", "#include \"b.h\"\n#define B 5\n",
         "line 2: B defined again as 5 (3 at b.h line 1)"},
        {"a name defined again otherwise after a nested include", "\n#include \"d.h\"",
         "d.h line 3: B defined again as 4 (3 at b.h line 1)"},
        {"a layer's name defined otherwise", "#define IDOK 3", "line 1: IDOK defined again as 3 (1 at the layer)"},
        {"a header that is not there", "// ids\n#include \"none.h\"\n", "line 2: cannot read none.h"},
        {"a comment never closed in a header", "#include \"c.h\"", "c.h line 2: unterminated comment"},
        {"a header that includes itself", "#include \"f.h\"", "f.h line 2: #include nested too deeply: f.h"},
        {"a directive not known", "#include \"e.h\"", "e.h line 1: unknown directive #ifdef"},
        {"a definition that is not a number", "\n#define X Y", "line 2: number expected after #define X"},
        {"a definition past long long", "#define X 99999999999999999999",
         "line 1: 99999999999999999999 is out of range"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseResourceScript(c.script, error, WithFiles(headers))) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

// A dialog whose constructor binds the given control ids.
class TBindingDialog : public TDialog {
public:
    // The constructor only states which ids the dialog wants. Whether the template has them comes
    // out later, in Create, so a dialog with a wrong id can still be built and then asked for its
    // error.
    TBindingDialog(const char* name, std::initializer_list<int> ids) : TDialog(nullptr, name) {
        for (int id : ids) new TButton(this, id);
    }
};

// An id missing between two good ones must be found, as 7 is in 5, 7, 6. Binding -1 is refused
// although the template has a text with that number, because -1 marks a control without an id of
// its own.
TEST(DialogTemplate, MissingBoundControlIsNamedWithTheTemplateLine) {
    std::string error;
    TModule module;
    auto script = ParseResourceScript("// two\n\nD DIALOG 1, 2, 30, 40\nBEGIN\n"
                                      " PUSHBUTTON \"a\", 5, 1, 2, 3, 4\n LTEXT \"c\", -1, 1, 2, 3, 4\n"
                                      " PUSHBUTTON \"b\", 6, 1, 2, 3, 4\nEND",
                                      error);
    ASSERT_TRUE(script) << error;
    // The script is moved into a local module, and Create is given that module, so the dialog D is
    // looked up there and not in the program's resources.
    module.resources = std::move(*script);
    struct Case { std::initializer_list<int> ids; const char* message; };
    const Case cases[] = {
        {{5, 6}, ""},
        {{5, 7, 6}, "The dialog D (its template at line 3) has no control 7"},
        {{-1}, "The dialog D (its template at line 3) has no control -1"},
    };
    for (const Case& c : cases) {
        TBindingDialog dialog("D", c.ids);
        // An empty message stands for success. The three checks then move together: Create
        // succeeds, there is no error and a window exists, or else all three are the other way
        // round.
        EXPECT_EQ(dialog.Create(&module), *c.message == '\0') << c.message;
        EXPECT_EQ(dialog.TemplateError(), c.message);
        EXPECT_EQ(dialog.Window() != nullptr, *c.message == '\0') << c.message;
    }
}

TEST(DialogTemplate, MissingBoundControlIsShownAndEndsTheProgramWithStatusOne) {
    // Where the template starts, counted in the script's text.
    std::string rc = ReadText(TestModule()->PathOf("tavrelle.rc"));
    // The leading line break makes sure that the name is found at the start of a line, and not
    // within a comment or another statement. start is then the position of that break.
    std::size_t start = rc.find("\nDIALOG_ABOUT DIALOG");
    ASSERT_NE(start, std::string::npos);
    // The range ends just past the break found above, so that break is counted too; the number of
    // breaks before a line, plus one, is its number. Working it out from the text keeps the test
    // valid when lines are added higher up in the script.
    int aboutLine = int(std::count(rc.begin(), rc.begin() + start + 1, '\n')) + 1;
    TApplication& app = TestApplication();
    app.ExitStatus = 0;
    std::string caption, text;
    // Set up before ExecDialog, because the box appears during that call. The handler copies the
    // texts into locals first and then presses Enter to close the box, after which there is
    // nothing left to read from.
    WhenBoxShows("Tavrelle", [&](Fl_Window& box) {
        for (int i = 0; i < box.children(); ++i)
            if (dynamic_cast<TStaticText*>(box.child(i))) text = box.child(i)->label();
        caption = box.label();
        PressKey(box, FL_Enter);
    });
    // Never shown: the box says why, and the program is to end.
    EXPECT_EQ(app.ExecDialog(std::unique_ptr<TDialog>(new TBindingDialog("DIALOG_ABOUT", {ID_ABOUT_OK, 999}))), -1);
    EXPECT_EQ(caption, "Tavrelle");
    EXPECT_EQ(text, "The dialog DIALOG_ABOUT (its template at line " + std::to_string(aboutLine) +
                        ") has no control 999");
    EXPECT_EQ(app.ExitStatus, 1);
    // The application object is reached by reference and outlives this test, so the status is put
    // back for whatever runs next.
    app.ExitStatus = 0;
}

// A module read from a folder of its own: its includes are found beside
// the script wherever the program runs, and its errors name the script.
TEST(Module, ReadsIncludesBesideItsScriptAndNamesTheScriptInItsErrors) {
    TScratchDir folder;
    std::filesystem::create_directory(folder.File("res"));
    WriteBytes(folder.File("res/ids.h"), "#define ID_X 42\n");
    // GONE names a picture that is never written to the folder, while the one for REAL is copied
    // in below. The script must open all the same: a missing icon file matters only when LoadIcon
    // asks for it.
    WriteBytes(folder.File("res/good.rc"), "#include \"ids.h\"\nGONE ICON \"gone.xpm\"\nREAL ICON \"real.xpm\"\n"
                                           "D DIALOG 1, 2, 3, 4\nBEGIN\n LTEXT \"x\", ID_X, 1, 2, 3, 4\nEND\n");
    std::filesystem::copy_file(TestModule()->PathOf(Script().icons.at("TAVROICON")), folder.File("res/real.xpm"));
    WriteBytes(folder.File("res/bad.rc"), "\nX BITMAP \"a.bmp\"\n");
    ASSERT_FALSE(std::filesystem::exists("ids.h")) << "the include must not be found where the test runs";

    std::string error;
    HINSTANCE module = OpenModuleAt(folder.File("res/good.rc"), error);
    ASSERT_NE(module, nullptr) << error;
    // A program keeps its module to its end; this one goes with the test.
    std::unique_ptr<TModule> owned(module);
    // The module keeps the script's folder, not the working directory, as the place its files are
    // found from.
    EXPECT_EQ(module->directory, folder.File("res"));
    EXPECT_EQ(module->resources.FindDialog("D")->controls.at(0).id, 42);
    // An icon whose file is not there is no icon; one that is loads once.
    EXPECT_EQ(LoadIcon(module, "GONE"), nullptr);
    HICON icon = LoadIcon(module, "REAL");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIcon(module, "REAL"), icon);
    EXPECT_EQ(icon->w(), 64);

    // An error in the text is given as the script's path, the line and the parser's message. A
    // script that can't be read has no line to name, so only its path follows "cannot read".
    struct Case { std::string script; std::string message; };
    const Case cases[] = {
        {folder.File("res/bad.rc"), folder.File("res/bad.rc") + ", line 2: unknown resource type BITMAP"},
        {folder.File("res/none.rc"), "cannot read " + folder.File("res/none.rc")},
    };
    for (const Case& c : cases) {
        // Cleared in each round, so that a message left by the case before can't be taken for this
        // one's.
        error.clear();
        EXPECT_EQ(OpenModuleAt(c.script, error), nullptr) << c.script;
        EXPECT_EQ(error, c.message);
    }
}

}  // namespace
