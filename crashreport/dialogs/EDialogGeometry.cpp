/*
 * Places the crash dialogs on screen and measures their texts. Work areas come from the monitor
 * nearest a window, with the system work area as the fallback. Moves and resizes go through
 * SetWindowPos without changing z-order or activation. The placement setters read the window's
 * current WINDOWPLACEMENT before changing one field, so the other fields keep their values. Text
 * is split into lines, and each line is converted from code page 936 to UTF-16 and measured with
 * the font selected into the window's DC.
 */
#include "crashreport/dialogs/EDialogGeometry.h"

#include "framework/CodePage.h"

#include <algorithm>
#include <string>

namespace crashreport {
namespace {

RECT SystemWorkArea() {
    // Starts as the full primary screen, so a failing SPI_GETWORKAREA call still yields a usable
    // rectangle.
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

bool MonitorRect(HMONITOR monitor, RECT& rect, bool workArea) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // A null monitor or a failed query leaves `rect` untouched and returns false, so callers keep
    // their fallback.
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
    rect = workArea ? info.rcWork : info.rcMonitor;
    return true;
}

// The lines of `text`, split at CR LF or a lone LF.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
    size_t start = 0;
    for (;;) {
        // A trailing LF yields a final empty line: "a\r\nb\n" visits "a", "b" and "".
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        visit(line);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

SIZE LineExtent(HDC dc, std::string_view line) {
    // An empty line is measured as one space, so it still has the font's line height.
    const std::wstring wide = framework::Cp936ToWide(line.empty() ? std::string_view(" ") : line);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size;
}

// Runs `measure` with `font` selected into the window's DC.
template <typename Measure>
int WithFont(HWND window, HFONT font, Measure measure) {
    HDC dc = GetDC(window);
    // The previous font is put back before the DC is released, leaving the window's DC as it was
    // found.
    HGDIOBJ previous = SelectObject(dc, font);
    const int result = measure(dc);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return result;
}

}  // namespace

RECT GetWindowWorkArea(HWND window) {
    RECT area;
    if (MonitorRect(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), area, true)) return area;
    return SystemWorkArea();
}

void CentreWindowInRect(HWND window, const RECT& rect) {
    RECT own;
    GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // Halves use integer division: a 300-pixel window in a 1000-pixel-wide rect starting at 0
    // lands at left 350; a window wider than the rect gets a negative offset and overhangs both
    // sides.
    SetWindowPos(window, nullptr, rect.left + (rect.right - rect.left - width) / 2,
                 rect.top + (rect.bottom - rect.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CentreWindowOnWorkArea(HWND window, int width, int height) {
    HWND foreground = GetForegroundWindow();
    const RECT area = GetWindowWorkArea(foreground ? foreground : GetDesktopWindow());
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool ExpandRectToMonitors(RECT& rect) {
    RECT first;
    RECT last;
    if (!MonitorRect(MonitorFromPoint({rect.left, rect.top}, MONITOR_DEFAULTTONEAREST), first, false) ||
        !MonitorRect(MonitorFromPoint({rect.right, rect.bottom}, MONITOR_DEFAULTTONEAREST), last, false)) {
        return false;
    }
    // Left and top come from the first monitor, and right and bottom from the second; with one
    // monitor this is simply that monitor's full rectangle.
    rect = {first.left, first.top, last.right, last.bottom};
    return true;
}

int MeasureTextHeight(HWND window, HFONT font, std::string_view text, int width) {
    // A width below 1 is raised to 1, so the division below cannot be by zero.
    width = std::max(width, 1);
    return WithFont(window, font, [&](HDC dc) {
        int height = 0;
        ForEachLine(text, [&](std::string_view line) {
            const SIZE size = LineExtent(dc, line);
            // The wrapped line count is the ceiling of line width over `width`: at width 100, a
            // 250-pixel line counts 249 / 100 + 1 = 3 lines and a 200-pixel one counts 2.
            height += ((size.cx - 1) / width + 1) * size.cy;
        });
        return height;
    });
}

int MeasureTextWidth(HWND window, HFONT font, std::string_view text) {
    return WithFont(window, font, [&](HDC dc) {
        int widest = 0;
        ForEachLine(text, [&](std::string_view line) { widest = std::max<int>(widest, LineExtent(dc, line).cx); });
        return widest;
    });
}

void GrowWindowHeight(HWND window, int delta) {
    RECT rect;
    GetWindowRect(window, &rect);
    // Keeps the current width and top-left corner; a negative `delta` shrinks the window.
    SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top + delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetWindowPlacementRect(const RECT& rect, HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Filled first so that only the normal-position rectangle changes; the flags, show command and
    // minimized and maximized positions stay as they were.
    GetWindowPlacement(window, &placement);
    placement.rcNormalPosition = rect;
    SetWindowPlacement(window, &placement);
}

void SetWindowShowCmd(UINT showCmd, HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    placement.showCmd = showCmd;
    SetWindowPlacement(window, &placement);
}

UINT GetWindowShowCmd(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    return placement.showCmd;
}

}  // namespace crashreport
