#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <memory>
#include <string>

// A picture of the program's windows taken when an exception is handled and
// saved later as an 8-bit palette PNG. The area is the union of the process's
// visible top-level windows (or the foreground window alone), the window of
// interest framed in red and the mouse cursor drawn in.
namespace crashreport {

class TScreenshot {
public:
    // `foregroundOnly`: the foreground window's rectangle (the options'
    // SendOptions bit 0x20) instead of the process's windows. `highlighted`:
    // the window to frame, or none. Never fails: an empty area gives a
    // picture of 1 x 1.
    static std::unique_ptr<TScreenshot> Take(bool foregroundOnly, HWND highlighted);

    ~TScreenshot();
    TScreenshot(const TScreenshot&) = delete;
    TScreenshot& operator=(const TScreenshot&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The picture reduced to at most 256 colours, as a PNG file's bytes.
    std::string EncodePNG() const;
    // Writes EncodePNG to `fileName`; an empty name writes nothing. Throws
    // framework::Win32Error when the file cannot be written.
    void Save(const std::string& fileName) const;

private:
    TScreenshot() = default;

    HWND window_ = nullptr;
    HDC windowDC_ = nullptr;
    HDC memoryDC_ = nullptr;
    framework::UniqueGdiObject bitmap_;
    framework::UniqueGdiObject palette_;
    HGDIOBJ oldBitmap_ = nullptr;
    int width_ = 1;
    int height_ = 1;
};

// The union of the visible top-level windows of the current process within
// the virtual screen; empty when there is none.
RECT GetProcessWindowsRect();

}  // namespace crashreport
