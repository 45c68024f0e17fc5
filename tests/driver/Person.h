#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a person does with the installer, for end-to-end tests: start it,
// look at its windows and message boxes, press their buttons, see what is
// drawn. Every wait has a time limit.
namespace person {

using namespace std::chrono_literals;

class Process {
public:
    // Starts a program with the given working folder. Its standard output
    // and error go to `output` (an inheritable handle) when one is given.
    static Process Start(const std::wstring& program, const std::wstring& arguments = {},
                         const std::wstring& folder = {}, HANDLE output = nullptr);

    DWORD Id() const { return id_; }
    HANDLE Handle() const { return handle_.get(); }
    bool Running() const;
    // The exit code, or nothing when the process is still running at the limit.
    std::optional<DWORD> WaitForExit(std::chrono::milliseconds limit);
    void Kill();
    // Waits until the process waits for input with nothing left to handle
    // (its windows painted).
    void WaitUntilIdle(std::chrono::milliseconds limit);

private:
    framework::UniqueKernelHandle handle_;
    DWORD id_ = 0;
};

// Polls `probe` every 50 ms until it gives something true (a window, an
// optional with a value, true...) or the limit passes; returns its last
// answer.
template <typename Probe>
auto WaitFor(std::chrono::milliseconds limit, Probe probe) -> decltype(probe()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto result = probe()) return result;
        if (std::chrono::steady_clock::now() >= deadline) return probe();
        Sleep(50);
    }
}

// The visible top-level windows of the process with that caption.
std::vector<HWND> VisibleWindows(DWORD processId, const std::wstring& caption);
// A visible top-level window of the process with that caption.
HWND WaitForWindow(DWORD processId, const std::wstring& caption, std::chrono::milliseconds limit);
std::wstring WindowCaption(HWND window);

struct MessageBoxSeen {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};

// The first message box the process shows within the limit.
std::optional<MessageBoxSeen> WaitForMessageBox(DWORD processId, std::chrono::milliseconds limit);
// Presses a button of a dialog (IDOK, IDYES, IDNO...).
void PressButton(HWND dialog, int buttonId);
// Waits for the process's message box, checks nothing, presses `buttonId`
// and returns what it said (nothing when none came).
std::optional<MessageBoxSeen> AnswerMessageBox(DWORD processId, int buttonId, std::chrono::milliseconds limit);

// The mouse, driven through the system's input queue as a person's hand
// would: the window under the pointer gets real mouse messages. Points are
// in the window's client coordinates.
void MoveMouse(HWND window, POINT point);
void Click(HWND window, POINT point);
// Presses the left button at `from`, moves to `to` in steps and lets go.
void Drag(HWND window, POINT from, POINT to);

// The `index`-th visible-or-not child window of that class ("Edit",
// "Button", "msctls_progress32"), or nullptr.
HWND FindChild(HWND parent, const wchar_t* className, int index = 0);
bool ChildVisible(HWND child);
std::wstring ControlText(HWND control);
// Clicks into an edit box, selects everything in it and types `text` over
// it, one character at a time.
void TypeInto(HWND edit, const std::wstring& text);
// A check box's state.
bool IsChecked(HWND checkBox);


// Where the window stands on the screen.
RECT WindowRect(HWND window);

// The client area of a window as 32-bit pixels (0x00RRGGBB), row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
Picture CaptureClient(HWND window);

// The columns between which rows [top, bottom) differ from the background
// colour found at (2, top); left is -1 when nothing is drawn there.
struct InkSpan {
    int left = -1;
    int right = -1;
};
InkSpan InkInBand(const Picture& picture, int top, int bottom);

// What a shortcut (.lnk file) points at, read through the shell; nothing
// when it cannot be read.
struct Shortcut {
    std::wstring target;
    std::wstring workingDirectory;
    std::wstring description;
    std::wstring iconFile;  // empty when the shortcut names no icon
    int iconIndex = 0;
};
std::optional<Shortcut> ReadShortcut(const std::wstring& linkFile);

// Runs a console program to its end; returns its exit code.
DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments, std::chrono::milliseconds limit);

}  // namespace person
