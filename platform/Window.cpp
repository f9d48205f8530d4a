#include "Window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cctype>
#include <cstdint>
#include <map>

#include "Application.h"
#include "Module.h"

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 400;
constexpr int kMenuBarHeight = 26;
constexpr int kMenuTextSize = 13;

std::map<std::string, TWindowClass>& ClassRegistry() {
    static std::map<std::string, TWindowClass> classes;
    return classes;
}

void OnMenuCommand(Fl_Widget* bar, void* id) {
    auto* window = static_cast<TWindow*>(bar->user_data());
    window->DispatchCommand(int(reinterpret_cast<std::intptr_t>(id)));
}

void OnCloseRequest(Fl_Widget*, void* data) {
    // Escape is a dialog's key; only the Close command closes this window.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<TWindow*>(data)->CmExit();
}

// A command on the bar gets no Alt+letter from FLTK by itself; a pop-up does.
int MnemonicShortcut(const std::string& text) {
    auto amp = text.find('&');
    if (amp == std::string::npos || amp + 1 >= text.size()) return 0;
    return FL_ALT | std::tolower(static_cast<unsigned char>(text[amp + 1]));
}

Fl_Menu_Item MakeItem(const char* text, int shortcut, int id, int flags) {
    Fl_Menu_Item item{};
    item.text = text;
    item.shortcut_ = shortcut;
    item.callback_ = id ? OnMenuCommand : nullptr;
    item.user_data_ = reinterpret_cast<void*>(std::intptr_t(id));
    item.flags = flags;
    item.labelsize_ = kMenuTextSize;
    return item;
}

void AppendItems(std::vector<Fl_Menu_Item>& out, const TMenuItemTemplate& item, bool onBar) {
    if (!item.IsPopup()) {
        out.push_back(MakeItem(item.text.c_str(), onBar ? MnemonicShortcut(item.text) : 0, item.id, 0));
        return;
    }
    out.push_back(MakeItem(item.text.c_str(), 0, 0, FL_SUBMENU));
    for (const TMenuItemTemplate& child : item.popup) AppendItems(out, child, false);
    out.push_back(Fl_Menu_Item{});
}

int BarWidth(const std::vector<Fl_Menu_Item>& items) {
    fl_open_display();
    fl_font(FL_HELVETICA, kMenuTextSize);
    int width = 8;
    int depth = 0;
    for (const Fl_Menu_Item& item : items) {
        if (!item.text) {
            --depth;
            continue;
        }
        if (depth == 0) width += int(fl_width(item.text)) + 16;
        if (item.flags & FL_SUBMENU) ++depth;
    }
    return width;
}

}  // namespace

const TWindowClass* FindWindowClass(const std::string& name) {
    auto found = ClassRegistry().find(name);
    return found == ClassRegistry().end() ? nullptr : &found->second;
}

TWindow::TWindow(TWindowsObject* parent, const char* title) : TWindowsObject(parent) { Attr.title = title; }

TWindow::~TWindow() { Destroy(); }

void TWindow::AssignMenu(const char* menuName) { Attr.menu = menuName; }

void TWindow::GetWindowClass(TWindowClass& windowClass) { windowClass = TWindowClass{}; }

const char* TWindow::GetClassName() { return "TWindow"; }

Fl_Window* TWindow::Window() const { return HWindow ? HWindow->as_window() : nullptr; }

void TWindow::BuildMenuBars(const TMenuTemplate& menu, int width) {
    leftItems_.clear();
    rightItems_.clear();
    bool right = false;
    for (const TMenuItemTemplate& item : menu.items) {
        right = right || item.rightAligned;
        AppendItems(right ? rightItems_ : leftItems_, item, true);
    }
    leftItems_.push_back(Fl_Menu_Item{});
    rightItems_.push_back(Fl_Menu_Item{});

    // Two bars side by side read as one, the second at the right end.
    int rightWidth = rightItems_.size() > 1 ? BarWidth(rightItems_) : 0;
    // One raised box under both, so that no edge shows where they meet.
    auto* group = new Fl_Group(0, 0, width, kMenuBarHeight);
    group->box(FL_UP_BOX);
    auto* leftBar = new Fl_Menu_Bar(0, 0, width - rightWidth, kMenuBarHeight);
    leftBar->box(FL_FLAT_BOX);
    leftBar->textsize(kMenuTextSize);
    leftBar->user_data(this);
    leftBar->menu(leftItems_.data());
    if (rightWidth > 0) {
        auto* rightBar = new Fl_Menu_Bar(width - rightWidth, 0, rightWidth, kMenuBarHeight);
        rightBar->box(FL_FLAT_BOX);
        rightBar->textsize(kMenuTextSize);
        rightBar->user_data(this);
        rightBar->menu(rightItems_.data());
    }
    group->resizable(leftBar);
    group->end();
}

bool TWindow::Create(HINSTANCE module) {
    Module = module;
    const TMenuTemplate* menu = nullptr;
    if (!Attr.menu.empty()) {
        menu = module ? module->resources.FindMenu(Attr.menu) : nullptr;
        if (!menu) return false;
    }
    std::string className = GetClassName();
    if (!FindWindowClass(className)) GetWindowClass(ClassRegistry()[className]);
    const TWindowClass& windowClass = ClassRegistry()[className];

    int width = Attr.w == CW_USEDEFAULT ? kDefaultWidth : Attr.w;
    int height = Attr.w == CW_USEDEFAULT ? kDefaultHeight : Attr.h;
    Fl_Window* window = Attr.x == CW_USEDEFAULT ? new Fl_Double_Window(width, height)
                                                : new Fl_Double_Window(Attr.x, Attr.y, width, height);
    window->copy_label(Attr.title.c_str());
    window->xclass(className.c_str());
    window->color(FL_WHITE);
    window->callback(OnCloseRequest, this);
    int top = 0;
    if (menu) {
        BuildMenuBars(*menu, width);
        top = kMenuBarHeight;
    }
    auto* client = new Fl_Box(FL_FLAT_BOX, 0, top, width, height - top, nullptr);
    client->color(FL_WHITE);
    window->resizable(client);
    client_ = client;
    window->end();
    if (windowClass.icon) window->icon(windowClass.icon);
    HWindow = window;
    return true;
}

void TWindow::Show(int) {
    if (auto* window = Window()) window->show();
}

void TWindow::Destroy() {
    if (auto* window = Window()) {
        window->hide();
        delete window;
    }
    HWindow = nullptr;
    client_ = nullptr;
}

bool TWindow::ClientOrigin(int& x, int& y) const {
    Fl_Window* window = Window();
    if (!window || !window->shown() || !client_) return false;
    x = window->x_root() + client_->x();
    y = window->y_root() + client_->y();
    return true;
}

void TWindow::CmExit() {
    if (TApplication* app = TApplication::Current()) app->CloseMainWindow();
}
