#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace crashreport {

// The two timers every crash dialog runs: auto-close (after a number of
// seconds without input the dialog gets WM_CLOSE) and keep-in-front (the
// dialog takes the foreground back from windows of its own process that
// existed before it, so a broken main window cannot cover it).
class TDialogTimers {
public:
    static constexpr UINT_PTR kAutoCloseTimer = 2;
    static constexpr UINT_PTR kKeepInFrontTimer = 3;

    // Nothing runs for 0 seconds.
    void StartAutoClose(HWND dialog, uint32_t seconds);
    void StopAutoClose(HWND dialog);
    void ResetIdle() { idleSeconds_ = 0; }
    uint32_t IdleSeconds() const { return idleSeconds_; }
    // The auto-close timer has sent its WM_CLOSE: nobody is there to answer
    // a question.
    bool AutoClosed() const { return autoClosed_; }

    void StartKeepInFront(HWND dialog);
    void StopKeepInFront(HWND dialog);

    // Handles the two timers' ticks; false for any other timer. A `topmost`
    // dialog needs no help staying in front.
    bool OnTimer(HWND dialog, UINT_PTR timer, bool topmost);

    // Mouse presses, keys, commands and notifications count as input.
    static bool IsInputMessage(UINT message);

private:
    uint32_t autoCloseSeconds_ = 0;
    uint32_t idleSeconds_ = 0;
    bool autoClosed_ = false;
    bool keepingInFront_ = false;
    std::vector<HWND> windowsBefore_;
};

}  // namespace crashreport
