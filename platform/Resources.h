// The program's resources: menus, dialog templates and icons, read from a
// resource script at start-up. Dialog templates are laid out in dialog
// units; the layer turns them into widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class TControlKind {
    LeftText,
    CenteredText,
    RightText,
    BlackFrame,
    Icon,
    PushButton,
    DefaultPushButton,
    VerticalScrollBar,
    HorizontalScrollBar,
    Edit,
    ListBox,
};

struct TControlTemplate {
    TControlKind kind = TControlKind::LeftText;
    int id = -1;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = 0;
};

struct TDialogTemplate {
    // Where the template starts in the script.
    int line = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t style = 0;
    std::string caption;
    std::vector<TControlTemplate> controls;
};

struct TMenuItemTemplate {
    std::string text;
    int id = 0;
    // A pop-up placed at the right end of the menu bar.
    bool rightAligned = false;
    std::vector<TMenuItemTemplate> popup;
    bool IsPopup() const { return !popup.empty(); }
};

struct TMenuTemplate {
    std::vector<TMenuItemTemplate> items;
};

struct TResourceScript {
    std::map<std::string, TMenuTemplate> menus;
    std::map<std::string, TDialogTemplate> dialogs;
    // Icon name to the image file named by the script.
    std::map<std::string, std::string> icons;

    const TDialogTemplate* FindDialog(const std::string& name) const;
    const TMenuTemplate* FindMenu(const std::string& name) const;
};

// What a script may refer to besides its own text.
struct TScriptContext {
    // The text of a file that #include names; nothing if it cannot be read.
    std::function<std::optional<std::string>(const std::string& fileName)> readInclude;
    // Names defined before the script's first line, each a number or a
    // quoted string.
    std::map<std::string, std::string> predefined;
};

// Parses the text of a resource script. On an error returns nothing and
// sets error to a message naming the line (and the file, when an included
// one). Every name a script may define is defined once: a second resource
// of a kind and name, or a second #define of another value, is an error.
std::optional<TResourceScript> ParseResourceScript(const std::string& text, std::string& error,
                                                   const TScriptContext& context = {});

// Style bits the layer looks at, with their resource-script names.
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_VSCROLL = 0x00200000;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t DS_MODALFRAME = 0x0080;
constexpr std::uint32_t SS_LEFT = 0x0000;
constexpr std::uint32_t SS_CENTER = 0x0001;
constexpr std::uint32_t SS_RIGHT = 0x0002;
constexpr std::uint32_t SS_ICON = 0x0003;
constexpr std::uint32_t SS_BLACKFRAME = 0x0007;
constexpr std::uint32_t SBS_HORZ = 0x0000;
constexpr std::uint32_t SBS_VERT = 0x0001;
constexpr std::uint32_t BS_PUSHBUTTON = 0x0000;
constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr std::uint32_t LBS_NOTIFY = 0x0001;
constexpr std::uint32_t LBS_SORT = 0x0002;

// The layer's own templates and their controls, with their script names.
constexpr int SD_FILEOPEN = 32512;
constexpr int SD_FILESAVE = 32513;
constexpr int ID_FNAME = 100;
constexpr int ID_FPATH = 101;
constexpr int ID_FLIST = 102;
constexpr int ID_DLIST = 103;

// Pixels per dialog unit, across and down.
constexpr int kDialogUnitPixels = 2;
