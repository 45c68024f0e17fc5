#pragma once

#include "framework/Controls.h"

#include <windows.h>

namespace framework {

// A control with a child window of its own (a common control), which paints
// itself and takes its own input. The window is made once the form's window
// exists and is destroyed with it; until then the control keeps its state.
class TWinControl : public TControl {
public:
    TWinControl(TForm& owner, const wchar_t* windowClass, DWORD style);

    HWND Handle() const { return handle_; }

    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    // Draws the window now rather than when the message loop gets to it.
    void Repaint();

    void Paint(HDC) override {}
    void ParentHandleCreated(HWND parent) override;

protected:
    // Carries the state kept so far over to the new window.
    virtual void WindowCreated() {}

private:
    const wchar_t* windowClass_;
    DWORD style_;
    HWND handle_ = nullptr;
};

}  // namespace framework
