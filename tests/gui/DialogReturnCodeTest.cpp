// The code each of the program's dialogs ends with, by the way it is left:
// OK and a run that wrote its output give IDOK; Cancel, Escape, Close and a
// failed run IDCANCEL.
#include <gtest/gtest.h>
#include <FL/Fl.H>

#include <functional>

#include "AboutDialog.h"
#include "CommandIds.h"
#include "FreqAdjustDialog.h"
#include "GuiTestSupport.h"
#include "StatusDialog.h"

namespace {

void Click(TDialog& d, int id) { ClickWidget(*d.GetItemHandle(id)); }
void Escape(TDialog& d) { PressKey(*d.Window(), FL_Escape); }
void Close(TDialog& d) { CloseByWindowManager(*d.Window()); }
void DoIt(TDialog& d) { Click(d, ID_DOIT); }
// The keyboard alone: "Do it !" is the first tab stop, and so has the focus.
void ReturnAndDismissTheBox(TDialog& d) {
    WhenBoxShows(kWarningCaption, [](Fl_Window& box) { PressKey(box, FL_Enter); });
    PressKey(*d.Window(), FL_Enter);
}
// The failed run's box is dismissed; the run then closes the dialog.
void DoItAndDismissTheBox(TDialog& d) {
    WhenBoxShows(kWarningCaption, [](Fl_Window& box) { PressKey(box, FL_Enter); });
    DoIt(d);
}

TEST(DialogReturnCode, OkAndAWrittenRunGiveIdOkEverythingElseIdCancel) {
    TScratchDir folder;
    WriteRampWave(folder.File("in.wav"), 16, 1, 8000, 1024);
    TSession good{kFlatLevels, folder.File("in.wav"), folder.File("out.wav")};
    TSession missing{kFlatLevels, folder.File("missing.wav"), folder.File("out2.wav")};
    TSession same{kFlatLevels, folder.File("in.wav"), folder.File("in.wav")};

    auto about = [](TSession&) -> TDialog* { return new TAboutDialog(nullptr, "DIALOG_ABOUT"); };
    auto adjust = [](TSession& s) -> TDialog* { return new TFreqAdjustDialog(nullptr, "DIALOG_FADJ", s); };
    auto status = [](TSession& s) -> TDialog* { return new TStatusDialog(nullptr, "DIALOG_STATUS", s); };
    struct Case {
        const char* name;
        std::function<TDialog*(TSession&)> make;
        TSession& session;
        std::function<void(TDialog&)> action;
        int code;
    };
    const Case cases[] = {
        {"About: OK", about, good, [](TDialog& d) { Click(d, ID_ABOUT_OK); }, IDOK},
        {"About: Escape", about, good, Escape, IDCANCEL},
        {"About: Close", about, good, Close, IDCANCEL},
        {"Adjust: OK", adjust, good, [](TDialog& d) { Click(d, ID_OK_FADJ); }, IDOK},
        {"Adjust: Flat then OK", adjust, good, [](TDialog& d) { Click(d, ID_FLAT); Click(d, ID_OK_FADJ); }, IDOK},
        {"Adjust: Cancel", adjust, good, [](TDialog& d) { Click(d, ID_CANCEL_FADJ); }, IDCANCEL},
        {"Adjust: Escape", adjust, good, Escape, IDCANCEL},
        {"Adjust: Close", adjust, good, Close, IDCANCEL},
        {"Status: Cancel", status, good, [](TDialog& d) { Click(d, ID_CANCEL_STATUS); }, IDCANCEL},
        {"Status: Escape", status, good, Escape, IDCANCEL},
        {"Status: Close", status, good, Close, IDCANCEL},
        {"Status: a run that writes its output", status, good, DoIt, IDOK},
        {"Status: a run whose input is missing", status, missing, DoItAndDismissTheBox, IDCANCEL},
        {"Status: a run onto its own input", status, same, DoItAndDismissTheBox, IDCANCEL},
        {"Status: Return on a run whose input is missing", status, missing, ReturnAndDismissTheBox, IDCANCEL},
        {"Status: Return on a run that writes its output", status, good,
         [](TDialog& d) { PressKey(*d.Window(), FL_Enter); }, IDOK},
        {"Adjust: Return on Cancel, the first tab stop", adjust, good, [](TDialog& d) { PressKey(*d.Window(), FL_Enter); },
         IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ended = false;
        int code = RunModal(c.make(c.session), [&](TDialog& d) {
            c.action(d);
            ended = d.HasEnded();
        });
        EXPECT_TRUE(ended) << "the action alone ends the dialog";
        EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(ReadBytes(folder.File("out.wav")).size(), 44u + 1024u);
}

}  // namespace
