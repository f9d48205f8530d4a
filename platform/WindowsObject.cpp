#include "WindowsObject.h"

#include <algorithm>

TWindowsObject::TWindowsObject(TWindowsObject* parent) : Parent(parent) {
    if (parent) parent->children_.push_back(this);
}

TWindowsObject::~TWindowsObject() {
    for (TWindowsObject* child : children_) {
        child->Parent = nullptr;
        delete child;
    }
    if (Parent) {
        auto& siblings = Parent->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

bool TWindowsObject::CanClose() {
    return std::all_of(children_.begin(), children_.end(), [](TWindowsObject* c) { return c->CanClose(); });
}

bool TWindowsObject::DispatchCommand(int) { return false; }
