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
    // Starts a program with the given working folder.
    static Process Start(const std::wstring& program, const std::wstring& arguments = {},
                         const std::wstring& folder = {});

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

// Runs a console program to its end; returns its exit code.
DWORD RunToEnd(const std::wstring& program, const std::wstring& arguments, std::chrono::milliseconds limit);

// "/a/b" (a path of the Linux side) as Wine sees it: "Z:\a\b".
std::wstring WindowsPath(const std::string& unixPath);

}  // namespace person
