/*
 * Captures the process's windows into a memory bitmap and encodes it as an 8-bit PNG. Take picks
 * the area, copies the screen pixels into a compatible bitmap selected into memoryDC_, and draws
 * the red frame and the cursor onto it. EncodePNG reads that bitmap back into the octree
 * quantizer, lets GDI map the pixels onto the resulting palette through an 8-bit DIB section, and
 * passes the indexes to WritePNGImage. The device contexts live until destruction, so EncodePNG
 * and Save can follow Take at any time.
 */
#include "crashreport/screenshot/EScreenshot.h"

#include "crashreport/screenshot/EOctree.h"
#include "crashreport/screenshot/EPNGWriter.h"
#include "framework/CodePage.h"
#include "framework/File.h"

#include <algorithm>
#include <vector>

namespace crashreport {
namespace {

// UnionRect ignores an empty rectangle, so the zeroed start rectangle simply takes the first
// matching window's bounds.
BOOL CALLBACK AddProcessWindow(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || IsIconic(window)) return TRUE;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return TRUE;
    RECT& area = *reinterpret_cast<RECT*>(param);
    UnionRect(&area, &area, &rect);
    return TRUE;
}

RECT VirtualScreen() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void FrameWindow(HDC dc, HWND window, POINT origin) {
    RECT rect;
    if (!window || !GetWindowRect(window, &rect)) return;
    // The rectangle is shifted from screen into bitmap coordinates. Two one-pixel frames, the
    // second inset by one, draw a red border two pixels wide just inside the window's edges.
    OffsetRect(&rect, -origin.x, -origin.y);
    framework::UniqueGdiObject red(CreateSolidBrush(RGB(255, 0, 0)));
    FrameRect(dc, &rect, static_cast<HBRUSH>(red.get()));
    InflateRect(&rect, -1, -1);
    FrameRect(dc, &rect, static_cast<HBRUSH>(red.get()));
}

// The cursor is often absent (a hidden cursor, a session without a mouse, a
// virtual display): then nothing is drawn, and no GDI call sees a null handle.
void DrawCursor(HDC dc, POINT origin) {
    CURSORINFO cursor{};
    cursor.cbSize = sizeof(cursor);
    if (!GetCursorInfo(&cursor) || !cursor.hCursor || (cursor.flags & CURSOR_SHOWING) == 0) return;
    ICONINFO info{};
    if (!GetIconInfo(cursor.hCursor, &info)) return;
    // GetIconInfo hands its bitmaps to the caller, so they are owned here and released on return.
    framework::UniqueGdiObject mask(info.hbmMask);
    framework::UniqueGdiObject color(info.hbmColor);
    DrawIconEx(dc, cursor.ptScreenPos.x - origin.x - static_cast<int>(info.xHotspot),
               cursor.ptScreenPos.y - origin.y - static_cast<int>(info.yHotspot), cursor.hCursor, 32, 32, 0,
               nullptr, DI_NORMAL);
}

struct PaletteInfo {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

}  // namespace

RECT GetProcessWindowsRect() {
    RECT area{};
    EnumWindows(AddProcessWindow, reinterpret_cast<LPARAM>(&area));
    RECT screen = VirtualScreen();
    RECT visible{};
    // Clipped to the virtual screen, so parts of windows that lie off every monitor are left out.
    // With no window the result stays empty.
    IntersectRect(&visible, &area, &screen);
    return visible;
}

std::unique_ptr<TScreenshot> TScreenshot::Take(bool foregroundOnly, HWND highlighted) {
    std::unique_ptr<TScreenshot> shot(new TScreenshot());
    RECT area{};
    POINT source{};
    if (foregroundOnly) {
        shot->window_ = GetForegroundWindow();
        if (!shot->window_) shot->window_ = GetDesktopWindow();
        GetWindowRect(shot->window_, &area);
    } else {
        shot->window_ = GetDesktopWindow();
        area = GetProcessWindowsRect();
        if (IsRectEmpty(&area)) area = VirtualScreen();
        // The desktop DC uses screen coordinates, so the copy starts at the area's corner, which
        // can be negative on a virtual screen. A window's own DC starts at that window's corner,
        // so the other branch copies from 0,0.
        source = {area.left, area.top};
    }
    shot->width_ = std::max<int>(1, area.right - area.left);
    shot->height_ = std::max<int>(1, area.bottom - area.top);
    shot->windowDC_ = GetWindowDC(shot->window_);
    shot->memoryDC_ = CreateCompatibleDC(shot->windowDC_);
    // The bitmap is allocated with its width rounded up to a multiple of four (10 gives 12); only
    // the first width_ columns are copied into.
    shot->bitmap_.reset(CreateCompatibleBitmap(shot->windowDC_, (shot->width_ + 3) & ~3, shot->height_));
    shot->oldBitmap_ = SelectObject(shot->memoryDC_, shot->bitmap_.get());
    // On a palette device the system palette entries are copied into a logical palette, which is
    // selected into the memory DC.
    if ((GetDeviceCaps(shot->windowDC_, RASTERCAPS) & RC_PALETTE) != 0) {
        struct {
            WORD version, count;
            PALETTEENTRY entries[256];
        } logical{0x300, 0, {}};
        logical.count = static_cast<WORD>(
            std::min<UINT>(256, GetSystemPaletteEntries(shot->windowDC_, 0, 256, logical.entries)));
        shot->palette_.reset(CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical)));
        if (shot->palette_) SelectPalette(shot->memoryDC_, static_cast<HPALETTE>(shot->palette_.get()), FALSE);
    }
    BitBlt(shot->memoryDC_, 0, 0, shot->width_, shot->height_, shot->windowDC_, source.x, source.y, SRCCOPY);
    const POINT origin = {area.left, area.top};
    FrameWindow(shot->memoryDC_, highlighted, origin);
    DrawCursor(shot->memoryDC_, origin);
    return shot;
}

TScreenshot::~TScreenshot() {
    if (memoryDC_) {
        // The original bitmap is put back before the DC is deleted, so bitmap_ is no longer
        // selected when the members release it after this body.
        SelectObject(memoryDC_, oldBitmap_);
        DeleteDC(memoryDC_);
    }
    if (windowDC_) ReleaseDC(window_, windowDC_);
}

std::string TScreenshot::EncodePNG() const {
    // The colours, read one 24-bit row at a time.
    BITMAPINFOHEADER rowHeader{sizeof(BITMAPINFOHEADER), width_, 1, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // DIB rows are padded to four bytes: a width of 10 needs 30 bytes and reads 32.
    const size_t rowBytes = ((static_cast<size_t>(width_) * 24 + 31) & ~size_t{31}) / 8;
    std::vector<uint8_t> row(rowBytes);
    TOctreeQuantizer quantizer;
    // GetDIBits wants the bitmap out of any device context.
    SelectObject(memoryDC_, oldBitmap_);
    for (int y = 0; y < height_; ++y) {
        BITMAPINFOHEADER header = rowHeader;
        // The DIB is bottom-up because its height is positive, so scan line height_ - 1 - y is
        // picture row y. A row that fails to read is left out of the palette.
        if (GetDIBits(memoryDC_, static_cast<HBITMAP>(bitmap_.get()), static_cast<UINT>(height_ - 1 - y), 1,
                      row.data(), reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS) == 0) {
            continue;
        }
        // The row bytes run blue, green, red for each pixel.
        for (int x = 0; x < width_; ++x) quantizer.AddColor(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    }
    // Reselected because the BitBlt into the section below copies from memoryDC_.
    SelectObject(memoryDC_, bitmap_.get());

    TPNGPalette palette{};
    PaletteInfo info{};
    // The negative height makes the section top-down, so its first row is the picture's top row,
    // as WritePNGImage expects.
    info.header = {sizeof(BITMAPINFOHEADER), width_, -height_, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    const std::vector<TPNGColor> colors = quantizer.Palette();
    for (size_t i = 0; i < colors.size() && i < 256; ++i) {
        palette[i] = colors[i];
        info.colors[i] = {colors[i][2], colors[i][1], colors[i][0], 0};
    }
    void* bits = nullptr;
    framework::UniqueGdiObject indexed(
        CreateDIBSection(memoryDC_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
    const size_t stride = ((static_cast<size_t>(width_) * 8 + 31) & ~size_t{31}) / 8;
    std::vector<uint8_t> blank;
    if (indexed && bits) {
        HDC indexedDC = CreateCompatibleDC(memoryDC_);
        const HGDIOBJ old = SelectObject(indexedDC, indexed.get());
        // GDI converts each copied pixel to an index into the section's palette. GdiFlush
        // completes the drawing before bits is read.
        BitBlt(indexedDC, 0, 0, width_, height_, memoryDC_, 0, 0, SRCCOPY);
        GdiFlush();
        SelectObject(indexedDC, old);
        DeleteDC(indexedDC);
    } else {
        // Without the section every pixel is colour 0, but the file is whole.
        blank.assign(stride * static_cast<size_t>(height_), 0);
        bits = blank.data();
    }
    std::string png;
    WritePNGImage(png, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), palette,
                  static_cast<const uint8_t*>(bits), stride);
    return png;
}

void TScreenshot::Save(const std::string& fileName) const {
    if (fileName.empty()) return;
    const std::string png = EncodePNG();
    // The name is held in code page 936 and is converted to a wide string for the file.
    framework::File file = framework::File::Create(framework::Cp936ToWide(fileName));
    file.Write(png.data(), png.size());
}

}  // namespace crashreport
