#pragma once

#include "framework/Controls.h"

#include <windows.h>

#include <optional>
#include <string>

namespace framework {

// A control with a child window of its own (a common control), which paints
// itself and takes its own input. The window is made once the form's window
// exists and is destroyed with it; until then the control keeps its state.
class TWinControl : public TControl {
public:
    TWinControl(TForm& owner, const wchar_t* windowClass, DWORD style, DWORD exStyle = 0);

    HWND Handle() const { return handle_; }

    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    // Draws the window now rather than when the message loop gets to it.
    void Repaint();
    // Paints through an off-screen buffer (WS_EX_COMPOSITED), so that fast
    // changes do not flicker.
    void SetDoubleBuffered(bool doubleBuffered);

    // The window's text: a check box's or button's caption, an edit box's
    // content.
    std::wstring Text() const;
    void SetText(const std::wstring& text);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    // The colour the control fills its background with; none leaves the
    // system's colour.
    void SetColor(std::optional<COLORREF> color);
    // Shows what the form draws beneath the control as its background, as
    // if the control were transparent.
    void SetParentBackground(bool parentBackground);
    void SetFocus();

    void Paint(HDC) override {}
    void ParentHandleCreated(HWND parent) override;
    bool ReflectedMessage(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

protected:
    // Carries the state kept so far over to the new window.
    virtual void WindowCreated() {}
    // A notification the control sent to the form (WM_COMMAND's code).
    virtual void Notified(WORD) {}

private:
    LRESULT ControlColor(HDC dc);

    const wchar_t* windowClass_;
    DWORD style_;
    DWORD exStyle_;
    HWND handle_ = nullptr;
    std::wstring text_;
    TFont font_;
    UniqueGdiObject fontHandle_;
    std::optional<COLORREF> color_;
    bool parentBackground_ = false;
    UniqueGdiObject backgroundBrush_;
};

}  // namespace framework
