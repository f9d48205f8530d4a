// The base of every window, dialog and control object, and the response
// tables that bind command and control ids to handlers.
#pragma once

#include <memory>
#include <vector>

#include "Windows.h"

class TApplication;

class TWindowsObject {
public:
    // A child is owned by its parent and destroyed with it.
    explicit TWindowsObject(TWindowsObject* parent);
    virtual ~TWindowsObject();
    TWindowsObject(const TWindowsObject&) = delete;
    TWindowsObject& operator=(const TWindowsObject&) = delete;

    // Asked before the window closes; every child is asked as well.
    virtual bool CanClose();
    // Runs the handler that the response table binds to id; false if none.
    virtual bool DispatchCommand(int id);

    TWindowsObject* Parent;
    // The widget, once the window exists; null before and after.
    HWND HWindow = nullptr;

protected:
    const std::vector<TWindowsObject*>& Children() const { return children_; }

private:
    std::vector<TWindowsObject*> children_;
};

template <class T>
struct TResponseEntry {
    int id;
    void (T::*handler)();
};

template <class T>
bool DispatchFromTable(T& target, const TResponseEntry<T>* table, int id) {
    for (; table->handler; ++table) {
        if (table->id == id) {
            (target.*(table->handler))();
            return true;
        }
    }
    return false;
}

// In the class:   DECLARE_RESPONSE_TABLE(TMyDialog);
// In its source:  DEFINE_RESPONSE_TABLE(TMyDialog, TDialog)
//                     {ID_OK, &TMyDialog::OnOk},
//                 END_RESPONSE_TABLE;
#define DECLARE_RESPONSE_TABLE(cls)          \
public:                                      \
    bool DispatchCommand(int id) override;   \
                                             \
private:                                     \
    static const TResponseEntry<cls> Responses[]

#define DEFINE_RESPONSE_TABLE(cls, base)                                                        \
    bool cls::DispatchCommand(int id) {                                                         \
        return DispatchFromTable(*this, Responses, id) || base::DispatchCommand(id);            \
    }                                                                                           \
    const TResponseEntry<cls> cls::Responses[] = {
#define END_RESPONSE_TABLE \
    { 0, nullptr }         \
    }
