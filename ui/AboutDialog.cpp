/*
 * Routes the OK button's command through the response table to OnOk, which closes the dialog with
 * IDOK as its result.
 */
#include "AboutDialog.h"

#include "CommandIds.h"

DEFINE_RESPONSE_TABLE(TAboutDialog, TDialog)
    {ID_ABOUT_OK, &TAboutDialog::OnOk},
END_RESPONSE_TABLE;

TAboutDialog::TAboutDialog(TWindowsObject* parent, const char* resourceName) : TDialog(parent, resourceName) {
    new TButton(this, ID_ABOUT_OK);
}

void TAboutDialog::SetupWindow() { TDialog::SetupWindow(); }

void TAboutDialog::OnOk() { CloseWindow(IDOK); }
