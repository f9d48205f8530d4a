// The file-open and file-save dialogs, from the templates 32512 and 32513:
// a name field, the current folder, its files matching the pattern (open
// only) and its folders. OK on a file name stores its full path, letter
// case and length kept; OK on a pattern or a folder changes the listing.
// The dialogs never change the process's working folder: each keeps its
// own, and the next dialog starts in the folder the last one showed.
#pragma once

#include <string>

#include "Dialog.h"

class TFileDialog : public TDialog {
public:
    // Starts from the text that filePath holds; writes it only on OK.
    TFileDialog(TWindowsObject* parent, int resourceId, std::string& filePath);

    void SetupWindow() override;
    void Ok() override;

    // The next dialog starts in the process's working folder, as the
    // first one does.
    static void StartInWorkingFolder();

private:
    void ShowListing();
    void ShowName(const std::string& name, bool takeFocus = true);
    // Moves the listing there; a folder that is there but cannot be read
    // is told in a box (when tell is set), a missing one only refused.
    bool EnterDirectory(const std::string& path, bool tell = true);
    void OnFileList();
    void OnDirectoryList();
    std::string SelectedDirectory() const;
    std::string Absolute(const std::string& name) const;

    std::string& filePath_;
    // The folder shown, absolute and with no link in it.
    std::string folder_;
    std::string pattern_ = "*";
    // The file name the list last put in the name field.
    std::string listedName_;

    DECLARE_RESPONSE_TABLE(TFileDialog);
};
