#include "FileDialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <strings.h>
#include <vector>

#include "WinUser.h"

namespace fs = std::filesystem;

namespace {

// A typed name lists files when it holds * or ?; a bracket set only when no
// file has that very name, since "[" is common in real names.
bool HasWildcard(const fs::path& path) {
    std::string name = path.filename().string();
    if (name.find_first_of("*?") != std::string::npos) return true;
    auto open = name.find('[');
    if (open == std::string::npos || name.find(']', open + 1) == std::string::npos) return false;
    std::error_code ec;
    return !fs::exists(path, ec);
}

// The lists show names as they are: no "@" formatting, no columns.
void ShowNamesLiterally(Fl_Hold_Browser& list) {
    list.format_char(0);
    list.column_char(0);
}

std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool LessIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// The folder the last dialog showed; empty for the working folder.
std::string& LastFolder() {
    static std::string folder;
    return folder;
}

std::string StartFolder() {
    std::error_code ec;
    if (!LastFolder().empty() && fs::is_directory(LastFolder(), ec)) return LastFolder();
    return fs::current_path(ec).string();
}

// 0 when the folder can be listed and its files reached, else the reason.
int UnreadableReason(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return errno;
    closedir(listing);
    if (faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

bool IsMissing(int reason) { return reason == ENOENT || reason == ENOTDIR; }

std::string WithoutTrailingSlash(const fs::path& path) {
    return path.has_filename() || !path.has_relative_path() ? path.string() : path.parent_path().string();
}

}  // namespace

DEFINE_RESPONSE_TABLE(TFileDialog, TDialog)
    {ID_FLIST, &TFileDialog::OnFileList},
    {ID_DLIST, &TFileDialog::OnDirectoryList},
END_RESPONSE_TABLE;

TFileDialog::TFileDialog(TWindowsObject* parent, int resourceId, std::string& filePath)
    : TDialog(parent, resourceId), filePath_(filePath) {}

void TFileDialog::StartInWorkingFolder() { LastFolder().clear(); }

std::string TFileDialog::Absolute(const std::string& name) const {
    fs::path path(name);
    if (path.is_relative()) path = fs::path(folder_) / path;
    return path.lexically_normal().string();
}

void TFileDialog::SetupWindow() {
    TDialog::SetupWindow();
    // The deepest folders matter most.
    ShowPathEllipsis(GetItemHandle(ID_FPATH));
    folder_ = StartFolder();
    std::string start = Trimmed(filePath_);
    if (HasWildcard(Absolute(start))) {
        fs::path path(start);
        if (path.has_parent_path()) EnterDirectory(path.parent_path().string(), false);
        pattern_ = path.filename().string();
    }
    for (int id : {ID_FLIST, ID_DLIST}) {
        if (HWND list = GetItemHandle(id)) {
            list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
            ShowNamesLiterally(*static_cast<Fl_Hold_Browser*>(list));
        }
    }
    ShowListing();
    ShowName(start);
}

void TFileDialog::ShowName(const std::string& name, bool takeFocus) {
    auto* input = static_cast<Fl_Input*>(GetItemHandle(ID_FNAME));
    if (!input) return;
    input->value(name.c_str());
    // Selected as a whole, so that typing replaces it.
    input->position(input->size(), 0);
    if (takeFocus) input->take_focus();
}

bool TFileDialog::EnterDirectory(const std::string& path, bool tell) {
    std::string folder = WithoutTrailingSlash(Absolute(path));
    int reason = UnreadableReason(folder);
    std::error_code ec;
    fs::path real = reason ? fs::path() : fs::canonical(folder, ec);
    if (ec) reason = ec.value();
    if (reason == 0) {
        folder_ = LastFolder() = real.string();
        return true;
    }
    if (!tell) return false;
    if (IsMissing(reason)) {
        fl_beep();
        return false;
    }
    // The box gives the focus back to the dialog, not to its control.
    Fl_Widget* focused = Fl::focus();
    MessageBox(HWindow, (folder + "\n" + std::strerror(reason)).c_str(), Window()->label(), MB_ICONEXCLAMATION);
    if (focused && focused->window() == Window()) focused->take_focus();
    return false;
}

void TFileDialog::ShowListing() {
    listedName_.clear();
    std::error_code ec;
    fs::path here(folder_);
    SetWindowText(GetItemHandle(ID_FPATH), here.string().c_str());
    std::vector<std::string> files, folders;
    for (const auto& entry : fs::directory_iterator(here, fs::directory_options::skip_permission_denied, ec)) {
        std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (entry.is_directory(typeError)) {
            if (name[0] != '.') folders.push_back(name);
        } else if (fnmatch(pattern_.c_str(), name.c_str(), FNM_PERIOD | FNM_CASEFOLD) == 0) {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end(), LessIgnoringCase);
    std::sort(folders.begin(), folders.end(), LessIgnoringCase);
    if (auto* list = static_cast<Fl_Hold_Browser*>(GetItemHandle(ID_FLIST))) {
        list->clear();
        for (const std::string& name : files) list->add(name.c_str());
    }
    if (auto* list = static_cast<Fl_Hold_Browser*>(GetItemHandle(ID_DLIST))) {
        list->clear();
        if (here != here.root_path()) list->add("[..]");
        for (const std::string& name : folders) list->add(("[" + name + "]").c_str());
    }
}

std::string TFileDialog::SelectedDirectory() const {
    auto* list = static_cast<Fl_Hold_Browser*>(GetItemHandle(ID_DLIST));
    if (!list || list->value() <= 0) return {};
    std::string text = list->text(list->value());
    return text.size() > 2 ? text.substr(1, text.size() - 2) : std::string();
}

void TFileDialog::OnFileList() {
    auto* list = static_cast<Fl_Hold_Browser*>(GetItemHandle(ID_FLIST));
    if (!list || list->value() <= 0) return;
    // The focus stays in the list, so that the arrow keys go on browsing.
    listedName_ = list->text(list->value());
    ShowName(listedName_, false);
    if (Fl::event_clicks() > 0) Ok();
}

void TFileDialog::OnDirectoryList() {
    if (Fl::event_clicks() <= 0) return;
    Fl::event_clicks(0);
    std::string folder = SelectedDirectory();
    if (folder.empty() || !EnterDirectory(folder)) return;
    ShowListing();
    ShowName(pattern_);
}

void TFileDialog::Ok() {
    if (Fl::focus() == GetItemHandle(ID_DLIST) && !SelectedDirectory().empty()) {
        if (!EnterDirectory(SelectedDirectory())) return;
        ShowListing();
        ShowName(pattern_);
        return;
    }
    auto* input = static_cast<Fl_Input*>(GetItemHandle(ID_FNAME));
    std::string shown = input ? input->value() : "";
    // A name from the list is taken exactly as listed; a typed one trimmed.
    bool listed = !listedName_.empty() && shown == listedName_;
    std::string name = listed ? shown : Trimmed(shown);
    if (name.empty()) {
        fl_beep();
        return;
    }
    fs::path path = Absolute(name);
    std::error_code ec;
    bool namesFolder = name.back() == '/' || fs::is_directory(path, ec);
    if (namesFolder || (!listed && HasWildcard(path))) {
        fs::path folder = namesFolder ? path : path.parent_path();
        if (!EnterDirectory(folder.string())) return;
        if (!namesFolder) pattern_ = path.filename().string();
        ShowListing();
        ShowName(pattern_);
        return;
    }
    filePath_ = path.string();
    CloseWindow(IDOK);
}
