/*
 * Ties a control's state to a child window of its own. Until the form's window exists, the setters
 * only record bounds, visibility, text, font and colours; ParentHandleCreated then creates the
 * window from that state, and from then on each setter updates the window as well. The form passes
 * back the WM_COMMAND and WM_CTLCOLOR* messages its children send. ReflectedMessage answers only
 * those from this control's window, turning colour requests into a brush held in backgroundBrush_
 * until the next request replaces it.
 */
#include "framework/WinControl.h"

#include "framework/CodePage.h"
#include "framework/Form.h"
#include "framework/Win32Error.h"

namespace framework {

TWinControl::TWinControl(TForm& owner, const wchar_t* windowClass, DWORD style, DWORD exStyle)
    : TControl(owner), windowClass_(windowClass), style_(style), exStyle_(exStyle), font_(owner.Font) {}

void TWinControl::ParentHandleCreated(HWND parent) {
    // Visibility and the enabled state go into the creation style, so the new window never
    // appears, even briefly, in a state the control does not have.
    DWORD style = WS_CHILD | style_;
    if (Visible()) style |= WS_VISIBLE;
    if (!Enabled()) style |= WS_DISABLED;
    handle_ = CreateWindowExW(exStyle_, windowClass_, text_.c_str(), style, Left(), Top(), Width(), Height(), parent,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!handle_) throw Win32Error("CreateWindowExW", WideToUtf8(windowClass_));
    // The font object is made once and kept across later window creations; SetFont replaces it.
    if (!fontHandle_) fontHandle_ = font_.Create();
    // FALSE: the new window is not redrawn now; it paints when it is first shown.
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_.get()), FALSE);
    WindowCreated();
}

// Each setter leaves the window alone when nothing changes, as the drawn
// controls do: a form sets its controls' state afresh for every change of
// its page.
void TWinControl::SetBounds(int left, int top, int width, int height) {
    if (left == Left() && top == Top() && width == Width() && height == Height()) return;
    TControl::SetBounds(left, top, width, height);
    if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
}

void TWinControl::SetVisible(bool visible) {
    if (visible == Visible()) return;
    TControl::SetVisible(visible);
    // SW_SHOWNA shows the window without activating it.
    if (handle_) ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool enabled) {
    if (enabled == Enabled()) return;
    TControl::SetEnabled(enabled);
    if (handle_) EnableWindow(handle_, enabled);
}

void TWinControl::Repaint() {
    if (handle_) RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void TWinControl::SetDoubleBuffered(bool doubleBuffered) {
    // Sets or clears WS_EX_COMPOSITED in the kept style; when the result equals the current style,
    // the window is left untouched.
    const DWORD exStyle = doubleBuffered ? exStyle_ | WS_EX_COMPOSITED : exStyle_ & ~WS_EX_COMPOSITED;
    if (exStyle == exStyle_) return;
    exStyle_ = exStyle;
    if (handle_) SetWindowLongPtrW(handle_, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle_));
}

std::wstring TWinControl::Text() const {
    if (!handle_) return text_;
    // One extra character for the terminating null that GetWindowTextW writes; the string is then
    // cut to the count actually copied, which may be below the reported length.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TWinControl::SetText(const std::wstring& text) {
    text_ = text;
    // text_ is stored before the window is asked, so a window created later starts with this text
    // even if this call throws.
    if (handle_ && !SetWindowTextW(handle_, text.c_str())) throw Win32Error("SetWindowTextW", WideToUtf8(text));
}

void TWinControl::SetFont(const TFont& font) {
    font_ = font;
    fontHandle_ = font_.Create();
    if (handle_) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(fontHandle_.get()), TRUE);
}

void TWinControl::SetColor(std::optional<COLORREF> color) {
    color_ = color;
    Repaint();
}

void TWinControl::SetParentBackground(bool parentBackground) {
    parentBackground_ = parentBackground;
    Repaint();
}

void TWinControl::SetFocus() {
    if (handle_) ::SetFocus(handle_);
}

bool TWinControl::ReflectedMessage(HWND child, UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (!handle_ || child != handle_) return false;
    switch (message) {
        case WM_COMMAND:
            Notified(HIWORD(wParam));
            result = 0;
            return true;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // Returning false leaves the message to default handling, which keeps the system's
            // colours.
            if (!color_ && !parentBackground_) return false;
            result = ControlColor(reinterpret_cast<HDC>(wParam));
            return true;
        default:
            return false;
    }
}

// The brush is returned to the control, which paints with it after this returns, so it is kept in
// a member; replacing it deletes the brush handed out for the previous message.
LRESULT TWinControl::ControlColor(HDC dc) {
    SetTextColor(dc, Enabled() ? font_.Color : GetSysColor(COLOR_GRAYTEXT));
    if (parentBackground_) {
        // A brush holding the form's drawing beneath the control; its origin
        // is the control's own, where the control fills its background.
        HDC screen = GetDC(handle_);
        HDC memory = CreateCompatibleDC(screen);
        UniqueGdiObject bitmap(CreateCompatibleBitmap(screen, Width(), Height()));
        HGDIOBJ previous = SelectObject(memory, bitmap.get());
        // The bitmap has the control's size; the form draws its area under the control's bounds
        // into it.
        Owner().PaintArea(memory, BoundsRect());
        SelectObject(memory, previous);
        DeleteDC(memory);
        ReleaseDC(handle_, screen);
        backgroundBrush_.reset(CreatePatternBrush(static_cast<HBITMAP>(bitmap.get())));
        // TRANSPARENT keeps the text from painting a solid box over the form's drawing.
        SetBkMode(dc, TRANSPARENT);
    } else {
        // color_ holds a value here: ReflectedMessage returns early when neither a colour nor the
        // parent background is set.
        backgroundBrush_.reset(CreateSolidBrush(*color_));
        SetBkColor(dc, *color_);
    }
    return reinterpret_cast<LRESULT>(backgroundBrush_.get());
}

}  // namespace framework
