/*
 * Uses the scroll bars as the working copy of the band levels: set-up loads them from the session,
 * Flat moves only the bars, and OK copies them back. Bar i, control id ID_FIRST_SLIDER + i and
 * levels[i] stand for the same band throughout, so their order must stay in step.
 */
#include "FreqAdjustDialog.h"

#include "CommandIds.h"

// The slider rows are written out by hand while the constructor counts to kBandCount, so a change
// in the number of bands needs a change here too.
DEFINE_RESPONSE_TABLE(TFreqAdjustDialog, TDialog)
    {ID_FLAT, &TFreqAdjustDialog::OnFlat},
    {ID_OK_FADJ, &TFreqAdjustDialog::OnOk},
    {ID_CANCEL_FADJ, &TFreqAdjustDialog::OnCancel},
    {ID_FIRST_SLIDER + 0, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 1, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 2, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 3, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 4, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 5, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 6, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 7, &TFreqAdjustDialog::OnSlider},
    {ID_FIRST_SLIDER + 8, &TFreqAdjustDialog::OnSlider},
END_RESPONSE_TABLE;

TFreqAdjustDialog::TFreqAdjustDialog(TWindowsObject* parent, const char* resourceName, TSession& session)
    : TDialog(parent, resourceName), session_(session) {
    for (int i = 0; i < kBandCount; ++i) sliders[i] = new TScrollBar(this, ID_FIRST_SLIDER + i);
    new TButton(this, ID_CANCEL_FADJ);
    new TButton(this, ID_OK_FADJ);
    new TButton(this, ID_FLAT);
}

void TFreqAdjustDialog::ShowBandLevels() {
    // The range must be 0..100 before a position is set: setting clamps.
    TDialog::SetupWindow();
    for (int i = 0; i < kBandCount; ++i) sliders[i]->SetPosition(session_.levels[i]);
}

void TFreqAdjustDialog::OnFlat() {
    for (TScrollBar* slider : sliders) slider->SetPosition(kFlatLevel);
}

void TFreqAdjustDialog::OnOk() {
    // Positions are kept within 0..100, so the narrowing to 16 bits loses nothing.
    for (int i = 0; i < kBandCount; ++i) session_.levels[i] = std::int16_t(sliders[i]->GetPosition());
    CloseWindow(IDOK);
}

void TFreqAdjustDialog::OnCancel() { CloseWindow(IDCANCEL); }
