#pragma once

#include "framework/Controls.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace framework {

class TApplication;

enum class TBorderStyle { None, Single, ToolWindow };

// A top-level window that paints its controls itself (double-buffered) and
// routes mouse input to them. A subclass sets the window's properties and
// creates its controls in its constructor; FormCreate() runs once the window
// exists. Every message is handled inside one exception catch that hands the
// exception to the application.
class TForm {
public:
    TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    // Properties read when the window is created.
    std::wstring Caption;
    int ClientWidth = 320;
    int ClientHeight = 240;
    TBorderStyle BorderStyle = TBorderStyle::Single;
    bool MinimizeBox = true;
    bool CenterOnScreen = true;
    COLORREF Color = GetSysColor(COLOR_BTNFACE);
    TFont Font;  // default font of the controls created afterwards

    HWND Handle() const { return handle_; }
    void Show();
    void Hide();
    // Closes the form as its close box does; closing the main form ends the
    // application.
    void Close();
    void InvalidateRect(const RECT& rect);
    // Draws the form's background and drawn controls within `area` (client
    // coordinates) into `dc`, whose origin stands for the area's top left.
    void PaintArea(HDC dc, const RECT& area);
    // Lets the user move the window by dragging with the mouse button that is
    // down now, as a caption bar does (for windows without one).
    void MoveByMouse();

    // Creates a control owned by the form, above every earlier one.
    template <typename Control>
    Control& CreateControl() {
        auto control = std::make_unique<Control>(*this);
        Control& result = *control;
        controls_.push_back(std::move(control));
        if (handle_) result.ParentHandleCreated(handle_);
        return result;
    }

    // Creates the window without showing it and runs FormCreate().
    void CreateHandle(HWND owner, bool ownTaskbarButton);
    void DoCreate();

protected:
    // The form's creation event.
    virtual void FormCreate() {}
    // A message the subclass handles itself; return true when handled.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The topmost visible and enabled control at a client point.
    TControl* ControlAt(POINT point) const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    bool ReflectToControl(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void MouseMove(POINT point);
    void MouseDown(TMouseButton button, POINT point);
    void MouseUp(TMouseButton button, POINT point);
    void MouseLeft();
    bool SetControlCursor();

    HWND handle_ = nullptr;
    std::vector<std::unique_ptr<TControl>> controls_;
    TControl* hovered_ = nullptr;
    TControl* pressed_ = nullptr;
    bool trackingLeave_ = false;
};

}  // namespace framework
