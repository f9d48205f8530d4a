// The resource script: the parser, and the program's script against the
// menu and dialog tables it must reproduce.

#include <gtest/gtest.h>
#include "GuiTestSupport.h"
#include "Module.h"
#include "Resources.h"

namespace {

const TResourceScript& Script() { return TestModule()->resources; }

TEST(ResourceScript, MenuCommandsInOrderWithHelpPopupAtTheRight) {
    const TMenuTemplate* menu = Script().FindMenu("COMMANDS");
    ASSERT_NE(menu, nullptr);
    struct Item { const char* text; int id; };
    const Item bar[] = {{"E&xit", 201}, {"&In-File", 206}, {"&Out-File", 207},
                        {"Adjust-&Equalizer", 204}, {"&Apply-to-WAV...", 205}};
    ASSERT_EQ(menu->items.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(menu->items[i].text, bar[i].text);
        EXPECT_EQ(menu->items[i].id, bar[i].id);
        EXPECT_FALSE(menu->items[i].IsPopup());
        EXPECT_FALSE(menu->items[i].rightAligned);
    }
    const TMenuItemTemplate& help = menu->items[5];
    EXPECT_EQ(help.text, "&Help");
    EXPECT_TRUE(help.rightAligned);
    ASSERT_EQ(help.popup.size(), 2u);
    EXPECT_EQ(help.popup[0].text, "&Help");
    EXPECT_EQ(help.popup[0].id, 202);
    EXPECT_EQ(help.popup[1].text, "About");
    EXPECT_EQ(help.popup[1].id, 203);
}

struct TExpectedControl {
    TControlKind kind;
    int id;
    const char* text;
    int x, y, w, h;
};

void ExpectControls(const char* dialog, const std::vector<TExpectedControl>& expected) {
    const TDialogTemplate* layout = Script().FindDialog(dialog);
    ASSERT_NE(layout, nullptr) << dialog;
    ASSERT_EQ(layout->controls.size(), expected.size()) << dialog;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TControlTemplate& c = layout->controls[i];
        const TExpectedControl& e = expected[i];
        SCOPED_TRACE(std::string(dialog) + " control " + std::to_string(i));
        EXPECT_EQ(c.kind, e.kind);
        EXPECT_EQ(c.id, e.id);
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

TEST(ResourceScript, StatusDialogTemplate) {
    const TDialogTemplate* layout = Script().FindDialog("DIALOG_STATUS");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->caption, "Status");
    EXPECT_EQ(layout->style & WS_CAPTION, WS_CAPTION);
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
    expected.insert(expected.end(), std::begin(labels), std::end(labels));
    ExpectControls("DIALOG_FADJ", expected);
    for (int i = 0; i < 9; ++i) EXPECT_FALSE(layout->controls[i].style & WS_TABSTOP);
}

TEST(ResourceScript, AboutBoxTemplateHasNoCaptionBar) {
    const TDialogTemplate* layout = Script().FindDialog("DIALOG_ABOUT");
    ASSERT_NE(layout, nullptr);
    EXPECT_NE(layout->style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(layout->style & WS_DLGFRAME);
    EXPECT_EQ((std::vector<int>{layout->x, layout->y, layout->width, layout->height}),
              (std::vector<int>{53, 41, 161, 142}));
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
    EXPECT_NE(xpm.find("\"64 64 16 1\""), std::string::npos);
    EXPECT_EQ(LoadIcon(TestModule(), "NOSUCHICON"), nullptr);
}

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
        END)", error);
    ASSERT_TRUE(script) << error;
    const auto& c = script->dialogs.at("D").controls;
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].kind, K::BlackFrame);
    EXPECT_EQ(c[1].kind, K::DefaultPushButton);
    EXPECT_EQ(c[2].kind, K::VerticalScrollBar);
    EXPECT_EQ(c[3].kind, K::CenteredText);
    EXPECT_EQ(c[3].text, "Say \"hi\"");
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
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseResourceScript(c.script, error)) << c.script;
        EXPECT_EQ(error, c.message) << c.script;
    }
}

}  // namespace
