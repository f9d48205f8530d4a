// A dialog built from a resource template. Control objects made in the
// constructor attach to their controls in the set-up step, which runs after
// the window and its controls exist and before the dialog shows.
#pragma once

#include <map>
#include <string>

#include "Controls.h"
#include "Resources.h"
#include "WindowsObject.h"

class Fl_Window;

class TDialog : public TWindowsObject {
public:
    TDialog(TWindowsObject* parent, const char* resourceName);
    TDialog(TWindowsObject* parent, int resourceId);
    ~TDialog() override;

    // Builds the window and every control of the template; false when the
    // module has no such template, or when the template lacks a control that
    // a control object made in the constructor binds (TemplateError says
    // which).
    bool Create(HINSTANCE module);
    virtual void SetupWindow();
    // Ends the dialog with the given return code.
    void CloseWindow(int returnValue);

    // The standard responses to IDOK and IDCANCEL (also Escape and Close).
    virtual void Ok();
    virtual void Cancel();
    bool DispatchCommand(int id) override;

    HWND GetItemHandle(int id) const;
    Fl_Window* Window() const;
    bool HasEnded() const { return ended_; }
    int ReturnValue() const { return returnValue_; }
    const std::string& ResourceName() const { return resourceName_; }
    // The template the window was built from; null before Create.
    const TDialogTemplate* Template() const { return template_; }
    // Empty unless Create found the template short of a bound control.
    const std::string& TemplateError() const { return templateError_; }

private:
    void AddControl(const TControlTemplate& control, HINSTANCE module, int fontSize);
    bool HasEveryBoundControl(const TDialogTemplate& layout);
    std::string resourceName_;
    const TDialogTemplate* template_ = nullptr;
    std::string templateError_;
    std::map<int, HWND> items_;
    int defaultId_ = IDOK;
    bool ended_ = false;
    int returnValue_ = IDCANCEL;
};
