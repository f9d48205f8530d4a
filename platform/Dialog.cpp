#include "Dialog.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DisplayScale.h"
#include "ModalWindow.h"
#include "Module.h"
#include "StaticText.h"
#include "Window.h"

namespace {

int Px(int dialogUnits) { return ScaledPixels(dialogUnits * kDialogUnitPixels); }

// Whether each text of the template is at most the factor times as wide
// at the size as at 1x.
bool TextsKeepTheirWidths(const TDialogTemplate& layout, int size) {
    for (const TControlTemplate& c : layout.controls) {
        if (c.text.empty() || c.kind == TControlKind::Icon) continue;
        fl_font(FL_HELVETICA, kDialogFontSize);
        double oneX = fl_width(c.text.c_str());
        fl_font(FL_HELVETICA, size);
        if (fl_width(c.text.c_str()) > oneX * DisplayScaleFactor()) return false;
    }
    return true;
}

// The dialog's font size at the factor: the nearest to the factor times
// the 1x size, or smaller where a text would grow more than the factor:
// hinted glyphs do not grow in proportion, and a text that fills its box
// at 1x would wrap.
int DialogFontSize(const TDialogTemplate& layout) {
    int size = ScaledFontSize(kDialogFontSize);
    if (size == kDialogFontSize) return size;
    fl_open_display();
    while (size > kDialogFontSize && !TextsKeepTheirWidths(layout, size)) --size;
    return size;
}

// The lines of a 1x frame, each of its pixels as wide as the factor makes
// it: the outermost lines of the rectangle at x,y of the 1x layout.
void DrawScaledFrame(int x, int y, int w, int h, int lines) {
    int left = ScaledPixels(x), top = ScaledPixels(y);
    int right = ScaledPixels(x + w), bottom = ScaledPixels(y + h);
    int innerLeft = ScaledPixels(x + lines), innerTop = ScaledPixels(y + lines);
    int innerRight = ScaledPixels(x + w - lines), innerBottom = ScaledPixels(y + h - lines);
    fl_rectf(left, top, right - left, innerTop - top);
    fl_rectf(left, innerBottom, right - left, bottom - innerBottom);
    fl_rectf(left, innerTop, innerLeft - left, innerBottom - innerTop);
    fl_rectf(innerRight, innerTop, right - innerRight, innerBottom - innerTop);
}

// The keyboard's way through a dialog's controls: Tab and Shift+Tab go
// through the template's tab stops in its order, then through the controls
// that take the focus without being tab stops (the sliders of a scroll-bar
// dialog), and round again. The arrow keys a control leaves unused move
// within its own part of that order, as FLTK moves through a group: Up and
// Down only to a control above or below.
class TFocusOrder {
public:
    void Add(Fl_Widget* control, bool tabStop) { (tabStop ? tabStops_ : untabbed_).push_back(control); }

    bool FocusFirst() const {
        auto order = Whole();
        return std::any_of(order.begin(), order.end(), [](Fl_Widget* control) { return control->take_focus(); });
    }

    // True when the key moved the focus.
    bool Move(int key, bool backwards) const {
        if (key == FL_Tab) return Step(Whole(), backwards ? -1 : 1, false);
        bool inTabStops = std::find(tabStops_.begin(), tabStops_.end(), Fl::focus()) != tabStops_.end();
        const auto& part = inTabStops ? tabStops_ : untabbed_;
        bool vertical = key == FL_Up || key == FL_Down;
        return Step(part, key == FL_Left || key == FL_Up ? -1 : 1, vertical);
    }

    static bool Moves(int key) { return key == FL_Tab || key == FL_Left || key == FL_Right || key == FL_Up || key == FL_Down; }

private:
    std::vector<Fl_Widget*> Whole() const {
        std::vector<Fl_Widget*> order = tabStops_;
        order.insert(order.end(), untabbed_.begin(), untabbed_.end());
        return order;
    }

    static bool Overlap(const Fl_Widget& a, const Fl_Widget& b) { return a.x() < b.x() + b.w() && b.x() < a.x() + a.w(); }

    static bool Step(const std::vector<Fl_Widget*>& order, int direction, bool aboveOrBelow) {
        auto focused = std::find(order.begin(), order.end(), Fl::focus());
        if (focused == order.end()) return false;
        int count = int(order.size());
        int from = int(focused - order.begin());
        for (int i = (from + direction + count) % count; i != from; i = (i + direction + count) % count) {
            if (aboveOrBelow && !Overlap(*order[std::size_t(i)], **focused)) continue;
            if (order[std::size_t(i)]->take_focus()) return true;
        }
        return false;
    }

    std::vector<Fl_Widget*> tabStops_;
    std::vector<Fl_Widget*> untabbed_;
};

// Single-buffered, so that a device context can draw into it directly.
class TDialogWindow : public Fl_Window {
public:
    TDialogWindow(TDialog& dialog, int w, int h) : Fl_Window(w, h), dialog_(dialog) {}
    ~TDialogWindow() override { ForgetModalWindow(*this); }

    int handle(int event) override {
        if (event == FL_FOCUS) return TakeFocusBack() ? 1 : 0;
        int handled = HandleKeysAndMouse(event);
        RememberFocus();
        return handled;
    }

    int HandleKeysAndMouse(int event) {
        int key = Fl::event_key();
        if (event == FL_KEYBOARD && TFocusOrder::Moves(key)) return focusOrder.Move(key, Fl::event_shift()) ? 1 : 0;
        bool enter = event == FL_SHORTCUT && (key == FL_Enter || key == FL_KP_Enter);
        // Enter presses the focused button, or else the default one: asked
        // first, since the default button takes every Enter it is shown.
        if (auto* button = dynamic_cast<Fl_Button*>(Fl::focus()); enter && button && button->window() == this) {
            button->do_callback();
            return 1;
        }
        int handled = Fl_Window::handle(event);
        if (handled || !enter) return handled;
        dialog_.DispatchCommand(defaultId);
        return 1;
    }

    // As a dialog opens, its first control takes the focus, unless its
    // set-up step gave the focus already: without a window manager the
    // window may never be told it has the focus, and a key would otherwise
    // find no control to go to.
    void show() override {
        if (shown()) return Fl_Window::show();
        {
            TModalWindowShowing showing(*this);
            Fl_Window::show();
        }
        if (!contains(Fl::focus())) focusOrder.FocusFirst();
        RememberFocus();
    }

    void hide() override {
        ForgetModalWindow(*this);
        Fl_Window::hide();
    }

    void draw() override {
        Fl_Window::draw();
        if (!framed) return;
        fl_color(FL_BLACK);
        DrawScaledFrame(0, 0, layoutWidth, layoutHeight, 2);
    }

    int defaultId = IDOK;
    bool framed = false;
    // The window's size in the 1x layout.
    int layoutWidth = 0, layoutHeight = 0;
    TFocusOrder focusOrder;

private:
    // As the window gets the focus back: the control that had it, else the
    // first in the dialog's order (FLTK's own choice would be the first
    // child, a slider before the buttons).
    void RememberFocus() {
        if (contains(Fl::focus()) && Fl::focus() != this) lastFocus_ = Fl::focus();
    }

    bool TakeFocusBack() {
        if (contains(Fl::focus()) && Fl::focus() != this) return true;
        if (lastFocus_ && lastFocus_->take_focus()) return true;
        return focusOrder.FocusFirst();
    }

    TDialog& dialog_;
    Fl_Widget* lastFocus_ = nullptr;
};

// FLTK's page keys step one line short of a page; a click in the shaft
// steps a whole page, and so do the keys here. Only the focused bar answers
// keys (FLTK would give a bar the keys no other control took); a click
// gives a bar the focus, and FLTK marks it with a dotted line in the thumb.
class TScrollBarWidget : public Fl_Scrollbar {
public:
    using Fl_Scrollbar::Fl_Scrollbar;

    int handle(int event) override {
        switch (event) {
            case FL_SHORTCUT: return 0;
            case FL_FOCUS:
            case FL_UNFOCUS: redraw(); return 1;
            case FL_PUSH: take_focus(); break;
            case FL_KEYBOARD: return HandleKey();
        }
        return Fl_Scrollbar::handle(event);
    }

private:
    int HandleKey() {
        int direction = Fl::event_key() == FL_Page_Down ? 1 : Fl::event_key() == FL_Page_Up ? -1 : 0;
        if (direction == 0 || horizontal() || !active_r() || slider_size() >= 1.0) return Fl_Scrollbar::handle(FL_KEYBOARD);
        double span = maximum() - minimum();
        int page = int(std::lround(span * slider_size() / (1.0 - slider_size())));
        handle_drag(clamp(value() + direction * (span >= 0 ? page : -page)));
        return 1;
    }
};

// A black frame one 1x pixel wide, so that the progress bar drawn inside
// it meets its lines at any factor. Its place is kept in the 1x layout.
class TBlackFrame : public Fl_Box {
public:
    TBlackFrame(int x, int y, int w, int h)
        : Fl_Box(FL_NO_BOX, ScaledPixels(x), ScaledPixels(y), ScaledPixels(x + w) - ScaledPixels(x),
                 ScaledPixels(y + h) - ScaledPixels(y), nullptr),
          layoutX_(x), layoutY_(y), layoutW_(w), layoutH_(h) {}
    void draw() override {
        fl_color(FL_BLACK);
        DrawScaledFrame(layoutX_, layoutY_, layoutW_, layoutH_, 1);
    }

private:
    int layoutX_, layoutY_, layoutW_, layoutH_;
};

// A dotted line inside the control marks the keyboard focus, as on the
// platform the program was designed for; FLTK's own mark sits on the border
// where it can hardly be seen, and lists have none.
void DrawFocusMark(Fl_Widget& widget, int inset, int rightInset) {
    if (Fl::focus() != &widget || !widget.visible_focus()) return;
    fl_push_no_clip();
    fl_color(FL_BLACK);
    fl_line_style(FL_DOT, ScaledLineWidth());
    fl_rect(widget.x() + inset, widget.y() + inset, widget.w() - inset - rightInset, widget.h() - 2 * inset);
    fl_line_style(0);
    fl_pop_clip();
}

template <class TButtonBase>
class TFocusMarkedButton : public TButtonBase {
public:
    TFocusMarkedButton(int x, int y, int w, int h) : TButtonBase(x, y, w, h) {}
    void draw() override {
        TButtonBase::draw();
        DrawFocusMark(*this, ScaledPixels(kFocusInset), ScaledPixels(kFocusInset));
    }
    int handle(int event) override {
        if (event == FL_FOCUS || event == FL_UNFOCUS) this->redraw();
        return TButtonBase::handle(event);
    }
    static constexpr int kFocusInset = 4;
};

class TListBoxWidget : public Fl_Hold_Browser {
public:
    using Fl_Hold_Browser::Fl_Hold_Browser;
    void draw() override {
        Fl_Hold_Browser::draw();
        bool scrolls = scrollbar.visible();
        int inset = ScaledPixels(kFocusInset);
        DrawFocusMark(*this, inset, inset + (scrolls ? scrollbar.w() : 0));
    }
    int handle(int event) override {
        if (event == FL_FOCUS || event == FL_UNFOCUS) redraw();
        if (event == FL_KEYBOARD && SelectByKey(Fl::event_key())) return 1;
        return Fl_Hold_Browser::handle(event);
    }
    // Home, End and the page keys move the selection, as the arrow keys
    // do, and tell it; FLTK's only move the view.
    bool SelectByKey(int key) {
        if (size() == 0 || Fl::event_state(FL_SHIFT | FL_CTRL | FL_ALT | FL_META)) return false;
        int X, Y, W, H;
        bbox(X, Y, W, H);
        int page = std::max(1, H / std::max(1, item_height(item_first())) - 1);
        int row = value();
        switch (key) {
            case FL_Home: row = 1; break;
            case FL_End: row = size(); break;
            case FL_Page_Down: row = std::min(size(), std::max(row, 1) + page); break;
            case FL_Page_Up: row = std::max(1, row - page); break;
            default: return false;
        }
        select_only(find_line(row), when());
        return true;
    }
    // Inside the sunken border, clear of it.
    static constexpr int kFocusInset = 4;
};

int IdOf(Fl_Widget* widget) { return int(reinterpret_cast<std::intptr_t>(widget->user_data())); }

TDialog* DialogOf(Fl_Widget* widget) {
    Fl_Window* window = widget->as_window() ? widget->as_window() : widget->window();
    return window ? static_cast<TDialog*>(window->user_data()) : nullptr;
}

void OnControlNotice(Fl_Widget* widget, void*) {
    if (TDialog* dialog = DialogOf(widget)) dialog->DispatchCommand(IdOf(widget));
}

// Escape and the window's Close command.
void OnWindowClose(Fl_Widget* widget, void* data) {
    (void)widget;
    static_cast<TDialog*>(data)->DispatchCommand(IDCANCEL);
}

Fl_Align TextAlign(TControlKind kind) {
    switch (kind) {
        case TControlKind::CenteredText: return FL_ALIGN_TOP | FL_ALIGN_WRAP;
        case TControlKind::RightText: return FL_ALIGN_TOP_RIGHT | FL_ALIGN_WRAP;
        default: return FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP;
    }
}

Fl_Widget* MakeWidget(const TControlTemplate& c, HINSTANCE module, int fontSize) {
    int x = Px(c.x), y = Px(c.y), w = Px(c.width), h = Px(c.height);
    switch (c.kind) {
        case TControlKind::LeftText:
        case TControlKind::CenteredText:
        case TControlKind::RightText: {
            auto* text = new TStaticText(x, y, w, h, TextAlign(c.kind));
            text->labelsize(fontSize);
            text->copy_label(c.text.c_str());
            return text;
        }
        case TControlKind::BlackFrame: {
            int unit = kDialogUnitPixels;
            return new TBlackFrame(c.x * unit, c.y * unit, c.width * unit, c.height * unit);
        }
        case TControlKind::Icon: {
            auto* icon = new Fl_Box(FL_FLAT_BOX, x, y, w, h, nullptr);
            icon->color(FL_WHITE);
            if (HICON image = LoadIcon(module, c.text.c_str())) {
                // Owned by the box; deleted by the template's end in ~TDialog.
                icon->image(const_cast<Fl_RGB_Image*>(image)->copy(w, h));
            }
            return icon;
        }
        case TControlKind::PushButton:
        case TControlKind::DefaultPushButton: {
            Fl_Button* button = c.kind == TControlKind::DefaultPushButton
                                    ? static_cast<Fl_Button*>(new TFocusMarkedButton<Fl_Return_Button>(x, y, w, h))
                                    : new TFocusMarkedButton<Fl_Button>(x, y, w, h);
            button->copy_label(c.text.c_str());
            button->labelsize(fontSize);
            if (!(c.style & WS_TABSTOP)) button->clear_visible_focus();
            return button;
        }
        case TControlKind::VerticalScrollBar:
        case TControlKind::HorizontalScrollBar: {
            auto* bar = new TScrollBarWidget(x, y, w, h);
            bar->type(c.kind == TControlKind::VerticalScrollBar ? FL_VERTICAL : FL_HORIZONTAL);
            bar->value(0, 10, 0, 110);
            return bar;
        }
        case TControlKind::Edit: {
            auto* input = new Fl_Input(x, y, w, h);
            input->textsize(fontSize);
            return input;
        }
        case TControlKind::ListBox: {
            auto* list = new TListBoxWidget(x, y, w, h);
            list->textsize(fontSize);
            list->scrollbar_size(ScaledPixels(Fl::scrollbar_size()));
            return list;
        }
    }
    return nullptr;
}

// A scroll bar takes the focus also when it is no tab stop, as a click
// gives it on the platform the program was designed for; Tab reaches it
// after the tab stops.
bool ReachedAfterTabStops(const TControlTemplate& c) {
    bool bar = c.kind == TControlKind::VerticalScrollBar || c.kind == TControlKind::HorizontalScrollBar;
    return bar && !(c.style & WS_TABSTOP);
}

// The modal loop checks for the end between waits. A close from a timer
// callback must not leave the wait blocked until the next event: while an
// idle callback is set, the wait returns at once. It stays for one more
// wait, since the first call comes within the wait that must return.
void WakeOnce(void* data) {
    if (data) Fl::remove_idle(WakeOnce, data);
    else {
        Fl::remove_idle(WakeOnce, nullptr);
        Fl::add_idle(WakeOnce, reinterpret_cast<void*>(1));
    }
}

void WakeModalLoop() {
    if (!Fl::has_idle(WakeOnce, nullptr) && !Fl::has_idle(WakeOnce, reinterpret_cast<void*>(1)))
        Fl::add_idle(WakeOnce, nullptr);
}

// A pop-up's template position counts from its owner's client area: below
// a main window's menu bar.
void OwnerClientOrigin(TWindowsObject* owner, int& x, int& y) {
    if (auto* window = dynamic_cast<TWindow*>(owner); window && window->ClientOrigin(x, y)) return;
    Fl_Window* shown = owner && owner->HWindow ? owner->HWindow->as_window() : nullptr;
    if (shown) ScreenPoint(*shown, 0, 0, x, y);
}

}  // namespace

TDialog::TDialog(TWindowsObject* parent, const char* resourceName)
    : TWindowsObject(nullptr), resourceName_(resourceName) {
    // The dialog is not owned by its parent: it lives while its command runs.
    Parent = parent;
}

TDialog::TDialog(TWindowsObject* parent, int resourceId) : TDialog(parent, std::to_string(resourceId).c_str()) {}

TDialog::~TDialog() {
    if (auto* window = Window()) {
        window->hide();
        for (int i = 0; i < window->children(); ++i) {
            Fl_Widget* child = window->child(i);
            if (child->image() && dynamic_cast<Fl_Box*>(child)) delete child->image();
        }
        delete window;
    }
    HWindow = nullptr;
}

Fl_Window* TDialog::Window() const { return HWindow ? HWindow->as_window() : nullptr; }

void TDialog::AddControl(const TControlTemplate& control, HINSTANCE module, int fontSize) {
    Fl_Widget* widget = MakeWidget(control, module, fontSize);
    widget->user_data(reinterpret_cast<void*>(std::intptr_t(control.id)));
    widget->callback(OnControlNotice);
    if (control.kind == TControlKind::Edit || control.kind == TControlKind::ListBox) widget->when(FL_WHEN_NEVER);
    if (control.kind == TControlKind::DefaultPushButton) defaultId_ = control.id;
    if (control.id != -1) items_[control.id] = widget;
}

bool TDialog::HasEveryBoundControl(const TDialogTemplate& layout) {
    for (TWindowsObject* child : Children()) {
        auto* control = dynamic_cast<TControl*>(child);
        if (!control) continue;
        // Controls without an id (-1) cannot be bound.
        auto hasId = [&](const TControlTemplate& c) { return c.id == control->Id && c.id != -1; };
        if (std::none_of(layout.controls.begin(), layout.controls.end(), hasId)) {
            templateError_ = "The dialog " + resourceName_ + " (its template at line " + std::to_string(layout.line) +
                             ") has no control " + std::to_string(control->Id);
            return false;
        }
    }
    return true;
}

bool TDialog::Create(HINSTANCE module) {
    const TDialogTemplate* layout = module ? module->resources.FindDialog(resourceName_) : nullptr;
    if (!layout || !HasEveryBoundControl(*layout)) return false;
    auto* window = new TDialogWindow(*this, Px(layout->width), Px(layout->height));
    window->user_data(this);
    window->color(FL_WHITE);
    window->callback(OnWindowClose, this);
    window->copy_label(layout->caption.c_str());
    if ((layout->style & WS_CAPTION) != WS_CAPTION) {
        // A dialog frame without a caption bar.
        window->border(0);
        window->framed = true;
    }
    int originX = 0, originY = 0;
    OwnerClientOrigin(Parent, originX, originY);
    window->position(originX + Px(layout->x), originY + Px(layout->y));
    int fontSize = DialogFontSize(*layout);
    for (const TControlTemplate& control : layout->controls) AddControl(control, module, fontSize);
    window->end();
    for (std::size_t i = 0; i < layout->controls.size(); ++i)
        window->focusOrder.Add(window->child(int(i)), !ReachedAfterTabStops(layout->controls[i]));
    window->defaultId = defaultId_;
    window->layoutWidth = layout->width * kDialogUnitPixels;
    window->layoutHeight = layout->height * kDialogUnitPixels;
    window->set_modal();
    HWindow = window;
    template_ = layout;
    return true;
}

void TDialog::SetupWindow() {
    for (TWindowsObject* child : Children()) {
        if (auto* control = dynamic_cast<TControl*>(child)) {
            control->Attach(GetItemHandle(control->Id));
            control->SetupWindow();
        }
    }
}

void TDialog::CloseWindow(int returnValue) {
    returnValue_ = returnValue;
    ended_ = true;
    WakeModalLoop();
}

void TDialog::Ok() { CloseWindow(IDOK); }

void TDialog::Cancel() { CloseWindow(IDCANCEL); }

bool TDialog::DispatchCommand(int id) {
    if (id == IDOK) Ok();
    else if (id == IDCANCEL) Cancel();
    else return false;
    return true;
}

HWND TDialog::GetItemHandle(int id) const {
    auto found = items_.find(id);
    return found == items_.end() ? nullptr : found->second;
}
