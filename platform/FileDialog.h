// The file-open and file-save dialogs, from the templates 32512 and 32513:
// a name field, the current folder, its files matching the pattern (open
// only) and its folders. OK on a file name stores its full path, letter
// case and length kept; OK on a pattern or a folder changes the listing.
#pragma once

#include <string>

#include "Dialog.h"

class TFileDialog : public TDialog {
public:
    // Starts from the text that filePath holds; writes it only on OK.
    TFileDialog(TWindowsObject* parent, int resourceId, std::string& filePath);

    void SetupWindow() override;
    void Ok() override;

private:
    void ShowListing();
    void ShowName(const std::string& name, bool takeFocus = true);
    bool EnterDirectory(const std::string& path);
    void OnFileList();
    void OnDirectoryList();
    std::string SelectedDirectory() const;

    std::string& filePath_;
    std::string pattern_ = "*";
    // The file name the list last put in the name field.
    std::string listedName_;

    DECLARE_RESPONSE_TABLE(TFileDialog);
};
