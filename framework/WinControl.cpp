#include "framework/WinControl.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

namespace framework {

TWinControl::TWinControl(TForm& owner, const wchar_t* windowClass, DWORD style)
    : TControl(owner), windowClass_(windowClass), style_(style) {}

void TWinControl::ParentHandleCreated(HWND parent) {
    DWORD style = WS_CHILD | style_;
    if (Visible()) style |= WS_VISIBLE;
    if (!Enabled()) style |= WS_DISABLED;
    handle_ = CreateWindowExW(0, windowClass_, L"", style, Left(), Top(), Width(), Height(), parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_) throw Win32Error("CreateWindowExW", WideToUtf8(windowClass_));
    WindowCreated();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    if (handle_) MoveWindow(handle_, left, top, width, height, TRUE);
}

void TWinControl::SetVisible(bool visible) {
    TControl::SetVisible(visible);
    if (handle_) ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

void TWinControl::SetEnabled(bool enabled) {
    TControl::SetEnabled(enabled);
    if (handle_) EnableWindow(handle_, enabled);
}

void TWinControl::Repaint() {
    if (handle_) RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

}  // namespace framework
