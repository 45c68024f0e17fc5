#pragma once

#include <windows.h>

#include <string_view>

// Where the crash dialogs stand and how large their texts are. Positions are
// screen pixels; texts are 8-bit text in code page 936.
namespace crashreport {

// The work area of the monitor nearest to `window` (the primary one's when
// the system cannot tell).
RECT GetWindowWorkArea(HWND window);

// Moves `window` so that it is centred in `rect` (halves rounded toward
// zero), keeping its size.
void CentreWindowInRect(HWND window, const RECT& rect);
// Gives `window` the size `width` x `height`, centred in the work area of the
// foreground window's monitor (the desktop window's when there is none).
void CentreWindowOnWorkArea(HWND window, int width, int height);

// Widens `rect` to the span from the top-left corner of the monitor nearest
// to its top-left point to the bottom-right corner of the monitor nearest to
// its bottom-right point; false and `rect` unchanged when that fails.
bool ExpandRectToMonitors(RECT& rect);

// Height of `text` in `font` wrapped at `width` pixels: each line (an empty
// one measured as a blank) counts as (line width - 1) / width + 1 lines.
int MeasureTextHeight(HWND window, HFONT font, std::string_view text, int width);
// Width of the widest line of `text` in `font`.
int MeasureTextWidth(HWND window, HFONT font, std::string_view text);

void GrowWindowHeight(HWND window, int delta);
// The normal-state rectangle and show command of the window's placement.
void SetWindowPlacementRect(const RECT& rect, HWND window);
void SetWindowShowCmd(UINT showCmd, HWND window);
UINT GetWindowShowCmd(HWND window);

}  // namespace crashreport
