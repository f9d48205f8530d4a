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
#include "DisplayScale.h"
#include "ModalWindow.h"
#include "Module.h"

namespace {

// Sizes of the 1x layout; the display's factor multiplies each.
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 400;
constexpr int kMenuBarHeight = 26;
constexpr int kMenuTextSize = 13;
constexpr int kBarPadding = 8;
constexpr int kEntryPadding = 16;

int MenuBarHeight() { return ScaledPixels(kMenuBarHeight); }
int MenuTextSize() { return ScaledFontSize(kMenuTextSize); }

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
    item.labelsize_ = MenuTextSize();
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
    fl_font(FL_HELVETICA, MenuTextSize());
    int width = ScaledPixels(kBarPadding);
    int depth = 0;
    for (const Fl_Menu_Item& item : items) {
        if (!item.text) {
            --depth;
            continue;
        }
        if (depth == 0) width += int(fl_width(item.text)) + ScaledPixels(kEntryPadding);
        if (item.flags & FL_SUBMENU) ++depth;
    }
    return width;
}

}  // namespace

// The frame lays out its menu rows and client area again at each new size.
class TFrameWindow : public Fl_Double_Window {
public:
    TFrameWindow(TWindow& owner, int w, int h) : Fl_Double_Window(w, h), owner_(owner) {}
    TFrameWindow(TWindow& owner, int x, int y, int w, int h) : Fl_Double_Window(x, y, w, h), owner_(owner) {}
    void resize(int x, int y, int w, int h) override {
        Fl_Double_Window::resize(x, y, w, h);
        owner_.LayOut(w, h);
    }

private:
    TWindow& owner_;
};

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

void TWindow::BuildMenuBars(const TMenuTemplate& menu) {
    leftItems_.clear();
    rightItems_.clear();
    bool right = false;
    for (const TMenuItemTemplate& item : menu.items) {
        right = right || item.rightAligned;
        AppendItems(right ? rightItems_ : leftItems_, item, true);
    }
    leftItems_.push_back(Fl_Menu_Item{});
    rightItems_.push_back(Fl_Menu_Item{});
    // One raised box under every bar, so that no edge shows where they meet.
    menuGroup_ = new Fl_Group(0, 0, 0, MenuBarHeight());
    menuGroup_->box(FL_UP_BOX);
    menuGroup_->end();
}

namespace {

// The top-level entries of a bar's items: each with its pop-up, to its end.
std::vector<std::vector<Fl_Menu_Item>> TopLevelEntries(const std::vector<Fl_Menu_Item>& items) {
    std::vector<std::vector<Fl_Menu_Item>> entries;
    int depth = 0;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (depth == 0) entries.emplace_back();
        entries.back().push_back(items[i]);
        if (!items[i].text) --depth;
        else if (items[i].flags & FL_SUBMENU) ++depth;
    }
    return entries;
}

int EntryWidth(const std::vector<Fl_Menu_Item>& entry) {
    std::vector<Fl_Menu_Item> items = entry;
    items.push_back(Fl_Menu_Item{});
    return BarWidth(items);
}

}  // namespace

// Like the platform's menu bar, the commands wrap to further rows when the
// window is too narrow; the right-aligned ones end the last row.
int TWindow::LayOutMenuBars(int width) {
    if (!menuGroup_) return 0;
    menuGroup_->clear();
    rowItems_.clear();
    auto left = TopLevelEntries(leftItems_);
    auto right = TopLevelEntries(rightItems_);
    // Rows of the left entries, each as wide as fits.
    std::vector<std::vector<std::size_t>> rows(1);
    int used = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        int entryWidth = EntryWidth(left[i]);
        if (!rows.back().empty() && used + entryWidth > width) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(i);
        used += entryWidth;
    }
    int rightWidth = 0;
    for (const auto& entry : right) rightWidth += EntryWidth(entry);
    bool rightOwnRow = rightWidth > 0 && used > 0 && used + rightWidth > width;
    int rowCount = int(rows.size()) + (rightOwnRow ? 1 : 0);
    // Sized before the bars go in: a group's resize would scale them.
    menuGroup_->resize(0, 0, width, rowCount * MenuBarHeight());
    auto addBar = [&](int x, int y, int w, std::vector<Fl_Menu_Item> items) {
        items.push_back(Fl_Menu_Item{});
        rowItems_.push_back(std::move(items));
        auto* bar = new Fl_Menu_Bar(x, y, w, MenuBarHeight());
        bar->box(FL_FLAT_BOX);
        bar->textsize(MenuTextSize());
        bar->user_data(this);
        bar->menu(rowItems_.back().data());
        menuGroup_->add(bar);
    };
    // Each bar keeps its own copy of the items: the copies must not move.
    rowItems_.reserve(rows.size() + 1);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bool last = r + 1 == rows.size();
        int barWidth = last && !rightOwnRow ? width - rightWidth : width;
        std::vector<Fl_Menu_Item> items;
        for (std::size_t i : rows[r]) items.insert(items.end(), left[i].begin(), left[i].end());
        addBar(0, int(r) * MenuBarHeight(), std::max(barWidth, 0), std::move(items));
    }
    if (rightOwnRow) {
        // The rest of that row looks like the bars around it.
        auto* filler =
            new Fl_Box(FL_FLAT_BOX, 0, (rowCount - 1) * MenuBarHeight(), width - rightWidth, MenuBarHeight(), nullptr);
        menuGroup_->add(filler);
    }
    if (rightWidth > 0) {
        std::vector<Fl_Menu_Item> items;
        for (const auto& entry : right) items.insert(items.end(), entry.begin(), entry.end());
        addBar(width - rightWidth, (rowCount - 1) * MenuBarHeight(), rightWidth, std::move(items));
    }
    menuGroup_->init_sizes();
    menuGroup_->redraw();
    return rowCount * MenuBarHeight();
}

void TWindow::LayOut(int width, int height) {
    int top = LayOutMenuBars(width);
    if (client_) client_->resize(0, top, width, std::max(height - top, 0));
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

    // The attributes are in the 1x layout's pixels, as every size here.
    int width = ScaledPixels(Attr.w == CW_USEDEFAULT ? kDefaultWidth : Attr.w);
    int height = ScaledPixels(Attr.w == CW_USEDEFAULT ? kDefaultHeight : Attr.h);
    Fl_Window* window = Attr.x == CW_USEDEFAULT
                            ? new TFrameWindow(*this, width, height)
                            : new TFrameWindow(*this, ScaledPixels(Attr.x), ScaledPixels(Attr.y), width, height);
    window->copy_label(Attr.title.c_str());
    window->xclass(className.c_str());
    window->color(FL_WHITE);
    window->callback(OnCloseRequest, this);
    if (menu) BuildMenuBars(*menu);
    auto* client = new Fl_Box(FL_FLAT_BOX, 0, 0, width, height, nullptr);
    client->color(FL_WHITE);
    window->resizable(client);
    client_ = client;
    window->end();
    LayOut(width, height);
    if (windowClass.icon) window->icon(windowClass.icon);
    HWindow = window;
    return true;
}

void TWindow::Show(int) {
    auto* window = Window();
    if (!window) return;
    bool first = !window->shown();
    window->show();
    // The keyboard reaches the program from the start, window manager or not.
    if (first) ActivateWhenMapped(*window);
}

void TWindow::Destroy() {
    if (auto* window = Window()) {
        window->hide();
        delete window;
    }
    HWindow = nullptr;
    client_ = nullptr;
    menuGroup_ = nullptr;
    rowItems_.clear();
}

bool ScreenPoint(Fl_Window& window, int x, int y, int& screenX, int& screenY) {
    if (!window.shown()) return false;
    ::Window child = 0;
    return XTranslateCoordinates(fl_display, fl_xid(&window), RootWindow(fl_display, fl_screen), x, y, &screenX,
                                 &screenY, &child);
}

bool TWindow::ClientOrigin(int& x, int& y) const {
    Fl_Window* window = Window();
    return window && client_ && ScreenPoint(*window, client_->x(), client_->y(), x, y);
}

void TWindow::CmExit() {
    if (TApplication* app = TApplication::Current()) app->CloseMainWindow();
}
