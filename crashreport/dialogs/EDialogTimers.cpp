/*
 * Runs two Win32 timers on the dialog window through one OnTimer entry. A one-second tick counts
 * idle seconds up to the auto-close limit and then posts WM_CLOSE. A ten-millisecond tick hands
 * the foreground back to the dialog. ResetIdle and IsInputMessage let the dialog restart the idle
 * count on input.
 */
#include "crashreport/dialogs/EDialogTimers.h"

#include "crashreport/manager/EWindowHelpers.h"

namespace crashreport {
namespace {

constexpr UINT kAutoCloseTickMs = 1000;
constexpr UINT kKeepInFrontTickMs = 10;

}  // namespace

void TDialogTimers::StartAutoClose(HWND dialog, uint32_t seconds) {
    autoCloseSeconds_ = seconds;
    idleSeconds_ = 0;
    // Each start restarts the idle count; a zero limit sets no timer, which StopAutoClose relies
    // on.
    if (seconds > 0) SetTimer(dialog, kAutoCloseTimer, kAutoCloseTickMs, nullptr);
}

void TDialogTimers::StopAutoClose(HWND dialog) {
    if (autoCloseSeconds_ > 0) KillTimer(dialog, kAutoCloseTimer);
    autoCloseSeconds_ = 0;
}

void TDialogTimers::StartKeepInFront(HWND dialog) {
    windowsBefore_ = SnapshotProcessWindows();
    keepingInFront_ = true;
    SetTimer(dialog, kKeepInFrontTimer, kKeepInFrontTickMs, nullptr);
}

void TDialogTimers::StopKeepInFront(HWND dialog) {
    if (keepingInFront_) KillTimer(dialog, kKeepInFrontTimer);
    keepingInFront_ = false;
    windowsBefore_.clear();
}

bool TDialogTimers::OnTimer(HWND dialog, UINT_PTR timer, bool topmost) {
    if (timer == kAutoCloseTimer) {
        // With a 30-second limit, the 30th tick without ResetIdle closes the dialog; the timer is
        // stopped first so no later tick posts a second WM_CLOSE.
        if (autoCloseSeconds_ > 0 && ++idleSeconds_ >= autoCloseSeconds_) {
            StopAutoClose(dialog);
            autoClosed_ = true;
            // Posted rather than sent, so the close runs from the message loop after this tick's
            // handler returns.
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        }
        return true;
    }
    if (timer != kKeepInFrontTimer) return false;
    // The tick is still reported as handled when there is nothing to do.
    if (!keepingInFront_ || topmost) return true;
    HWND foreground = GetForegroundWindow();
    if (foreground == dialog || !foreground) return true;
    if (!IsOwnProcessWindow(foreground)) return true;
    // A window opened since the dialog appeared (by the user or a handler)
    // may keep the foreground.
    if (IsNewWindow(windowsBefore_, foreground)) return true;
    SetForegroundWindow(dialog);
    return true;
}

bool TDialogTimers::IsInputMessage(UINT message) {
    switch (message) {
    // Only presses and double-clicks count; mouse moves and button releases do not.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN: case WM_NCLBUTTONDBLCLK: case WM_NCRBUTTONDOWN: case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONDBLCLK:
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_COMMAND: case WM_NOTIFY:
        return true;
    default:
        return false;
    }
}

}  // namespace crashreport
