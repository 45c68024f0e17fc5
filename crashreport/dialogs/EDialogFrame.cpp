/*
 * Prepares crash dialog windows and paints their coloured-style captions. PrepareDialogWindow
 * picks the normal or small caption metric in the shared TDialogFrame, applies topmost, and
 * resizes the window so its client area keeps its size. PaintDialogCaption then uses that metric
 * and the frame's active state to draw a darkening strip with the caption text into the non-client
 * area.
 */
#include "crashreport/dialogs/EDialogFrame.h"

#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <algorithm>
#include <cmath>

namespace crashreport {
namespace {

struct CaptionColours {
    COLORREF Base;
    COLORREF Frame;
    COLORREF Lines;
};

// Colours for a focused caption and an unfocused one.
constexpr CaptionColours kActive{RGB(130, 155, 194), RGB(64, 64, 64), RGB(128, 128, 128)};
constexpr CaptionColours kInactive{RGB(151, 151, 151), RGB(48, 48, 48), RGB(96, 96, 96)};

// Darkens one channel by 4 percent, rounded: 130 becomes 125.
BYTE Darken(BYTE component) {
    return static_cast<BYTE>(std::min(255L, std::lround(component * 0.96)));
}

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    // A brush is made for each fill and deleted when the holder leaves scope.
    framework::UniqueGdiObject brush(CreateSolidBrush(colour));
    FillRect(dc, &rect, static_cast<HBRUSH>(brush.get()));
}

void DrawCaptionText(HDC dc, RECT strip, std::string_view text, HFONT font, bool active) {
    const std::wstring wide = framework::Cp936ToWide(text);
    HGDIOBJ previous = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    auto draw = [&](int left, COLORREF colour) {
        RECT box = strip;
        box.left += left;
        SetTextColor(dc, colour);
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    };
    // Active text gets a dark copy one pixel to the right, then white on top of it, giving a
    // shadow.
    if (active) {
        draw(5, RGB(34, 34, 34));
        draw(4, RGB(255, 255, 255));
    } else {
        draw(4, RGB(224, 224, 224));
    }
    SelectObject(dc, previous);
}

void PaintStrip(HDC dc, const RECT& strip, const CaptionColours& colours) {
    BYTE red = GetRValue(colours.Base);
    BYTE green = GetGValue(colours.Base);
    BYTE blue = GetBValue(colours.Base);
    // With an 18-pixel strip there are 3 passes, filling bands 18, 14 and 10 pixels high, and a
    // red base of 130 goes 125, 120, 115.
    RECT band = strip;
    // Each pass is a little darker and 2 pixels narrower at top and bottom,
    // so the strip darkens toward its middle line.
    for (int pass = 0; pass < (strip.bottom - strip.top) / 5; ++pass) {
        red = Darken(red);
        green = Darken(green);
        blue = Darken(blue);
        Fill(dc, band, RGB(red, green, blue));
        band.top += 2;
        band.bottom -= 2;
    }
    // The border and the lines just inside its top and bottom edges are drawn last, over the
    // bands.
    framework::UniqueGdiObject frame(CreateSolidBrush(colours.Frame));
    FrameRect(dc, &strip, static_cast<HBRUSH>(frame.get()));
    Fill(dc, {strip.left + 1, strip.top + 1, strip.right - 1, strip.top + 2}, colours.Lines);
    Fill(dc, {strip.left + 1, strip.bottom - 2, strip.right - 1, strip.bottom - 1}, colours.Lines);
}

}  // namespace

void PrepareDialogWindow(HWND window, TDialogFrame& frame, bool keepToolCaption, bool normalCaption) {
    RECT client;
    GetClientRect(window, &client);
    LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
    // Outside the coloured style, or when a normal caption is asked for, the tool-window style is
    // dropped (unless it is kept) and the full caption height is used; otherwise the small caption
    // metric applies.
    if ((!frame.ColouredStyle || normalCaption) && !keepToolCaption) {
        exStyle &= ~WS_EX_TOOLWINDOW;
        SetWindowLongW(window, GWL_EXSTYLE, exStyle);
        frame.CaptionMetric = SM_CYCAPTION;
    } else {
        frame.CaptionMetric = SM_CYSMCAPTION;
    }
    // A freshly prepared frame starts active.
    frame.CaptionActive = true;
    if (frame.Topmost) SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    // The outer size is recomputed from the old client rect and the possibly changed ex-style, so
    // changing the caption height leaves the client area unchanged.
    RECT outer = client;
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(exStyle));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool PaintDialogCaption(TDialogFrame& frame, UINT message, WPARAM wParam, std::string_view text, HWND window,
                        HFONT captionFont) {
    // Returns false, leaving default painting in place, outside the coloured style or for any
    // other message.
    if (!frame.ColouredStyle || (message != WM_NCPAINT && message != WM_NCACTIVATE)) return false;
    // WM_NCACTIVATE's wParam gives the new state; WM_NCPAINT repaints with the last recorded one.
    if (message == WM_NCACTIVATE) frame.CaptionActive = wParam != FALSE;

    RECT rect;
    GetWindowRect(window, &rect);
    // Moved to the origin because window-DC coordinates are relative to the window's top-left
    // corner.
    OffsetRect(&rect, -rect.left, -rect.top);
    const int insetX = GetSystemMetrics(SM_CXFRAME) - 1;
    const int insetY = GetSystemMetrics(SM_CYFRAME) - 1;
    // The strip sits inside the sizing frame less one pixel and is one caption metric high.
    const RECT strip{insetX, insetY, rect.right - insetX, insetY + GetSystemMetrics(frame.CaptionMetric)};

    HDC dc = GetWindowDC(window);
    PaintStrip(dc, strip, frame.CaptionActive ? kActive : kInactive);
    DrawCaptionText(dc, strip, text, captionFont, frame.CaptionActive);
    ReleaseDC(window, dc);
    return true;
}

}  // namespace crashreport
