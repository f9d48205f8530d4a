// An overlapped top-level window with a menu bar from a menu resource and
// an empty client area erased to the window colour.
#pragma once

#include <string>
#include <vector>

#include "WindowsObject.h"

class Fl_Group;
class Fl_Menu_Bar;
class Fl_Widget;
class Fl_Window;
struct Fl_Menu_Item;
struct TMenuTemplate;

constexpr int CW_USEDEFAULT = int(0x80000000);
constexpr unsigned CS_VREDRAW = 0x0001;
constexpr unsigned CS_HREDRAW = 0x0002;
constexpr int IDC_ARROW = 32512;
constexpr int COLOR_WINDOW = 5;

struct TWindowClass {
    unsigned style = CS_HREDRAW | CS_VREDRAW;
    HICON icon = nullptr;
    int cursor = IDC_ARROW;
    int background = COLOR_WINDOW + 1;
};

struct TWindowAttr {
    std::string title;
    std::string menu;
    int x = CW_USEDEFAULT, y = 0, w = CW_USEDEFAULT, h = 0;
};

// Where the point x,y of a shown window is on the screen, asked of the X
// server: FLTK's own position of a top-level window may lag behind the
// window manager, which moves it inside a frame of its own.
bool ScreenPoint(Fl_Window& window, int x, int y, int& screenX, int& screenY);

class TWindow : public TWindowsObject {
public:
    TWindow(TWindowsObject* parent, const char* title);
    ~TWindow() override;

    void AssignMenu(const char* menuName);
    // Hooks asked the first time a window of the class is created.
    virtual void GetWindowClass(TWindowClass& windowClass);
    virtual const char* GetClassName();

    // Creates the window; false when its menu resource is missing.
    bool Create(HINSTANCE module);
    void Show(int showCommand);
    // Destroys the window, without asking.
    void Destroy();
    // The standard exit response: closes the main window when it may close.
    void CmExit();

    Fl_Window* Window() const;
    // The screen position of the client area, below the menu bar, as the X
    // server has it; false while the window is not shown.
    bool ClientOrigin(int& x, int& y) const;

    TWindowAttr Attr;
    HINSTANCE Module = nullptr;

private:
    friend class TFrameWindow;
    void BuildMenuBars(const TMenuTemplate& menu);
    // Places the menu rows for the width; returns their height.
    int LayOutMenuBars(int width);
    void LayOut(int width, int height);
    std::vector<Fl_Menu_Item> leftItems_;
    std::vector<Fl_Menu_Item> rightItems_;
    std::vector<std::vector<Fl_Menu_Item>> rowItems_;
    Fl_Group* menuGroup_ = nullptr;
    Fl_Widget* client_ = nullptr;
};

// The registered classes, by name: filled in by the first window of each.
const TWindowClass* FindWindowClass(const std::string& name);
