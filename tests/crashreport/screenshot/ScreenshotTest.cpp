#include "crashreport/screenshot/EScreenshot.h"
#include "tests/crashreport/OutputFolder.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

// A top-most pop-up window painted in a few solid colours.
constexpr COLORREF kColors[] = {RGB(255, 0, 0), RGB(0, 128, 0), RGB(0, 0, 255), RGB(255, 255, 0), RGB(20, 40, 60),
                                RGB(255, 255, 255)};
constexpr int kWidth = 203;  // not a multiple of 4
constexpr int kHeight = 101;

LRESULT CALLBACK PaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    const int bands = static_cast<int>(std::size(kColors));
    for (int i = 0; i < bands; ++i) {
        RECT band = {i * kWidth / bands, 0, (i + 1) * kWidth / bands, kHeight};
        if (i == 2) band.bottom = kHeight / 2;
        framework::UniqueGdiObject brush(CreateSolidBrush(kColors[i]));
        FillRect(dc, &band, static_cast<HBRUSH>(brush.get()));
    }
    EndPaint(window, &paint);
    return 0;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// The window's pixels read straight from the screen into a 24-bit section:
// width and height (4 bytes each, little-endian), then RGB rows from the top.
std::string CaptureIndependently(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    framework::UniqueGdiObject section(CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(memory, section.get());
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::string rgb;
    for (int value : {width, height}) rgb.append(reinterpret_cast<const char*>(&value), 4);
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int y = 0; y < height; ++y) {
        const auto* row = static_cast<const uint8_t*>(bits) + y * stride;
        for (int x = 0; x < width; ++x) {
            rgb += static_cast<char>(row[x * 3 + 2]);
            rgb += static_cast<char>(row[x * 3 + 1]);
            rgb += static_cast<char>(row[x * 3]);
        }
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return rgb;
}

// The screenshot of the program's only window is that window, pixel for
// pixel (check-outputs.sh decodes the PNG with Python's zlib and compares it
// with the independent capture, after pngcheck took the file).
TEST(ScreenshotTest, CapturesTheProgramsWindows) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PaintProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"AldenforScreenshotTest";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP | WS_VISIBLE,
                                  240, 180, kWidth, kHeight, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    // The cursor stays out of the picture.
    SetCursorPos(0, 0);
    UpdateWindow(window);
    PumpMessages();
    Sleep(200);
    PumpMessages();

    const auto shot = TScreenshot::Take(false, nullptr);
    EXPECT_EQ(shot->Width(), kWidth);
    EXPECT_EQ(shot->Height(), kHeight);
    testing::OutputFolder& out = testing::OutputFolder::Get();
    shot->Save(out.Cp936(L"Screenshot.png"));
    testing::WriteWholeFile(out.path() + L"\\window.rgb", CaptureIndependently(window));
    out.AddLine("png Screenshot.png");
    out.AddLine("pngpixels Screenshot.png window.rgb");

    // Framed in red: the window's edge is red now.
    const auto framed = TScreenshot::Take(false, window);
    const std::string png = framed->EncodePNG();
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    framed->Save(out.Cp936(L"Framed.png"));
    out.AddLine("png Framed.png");
    DestroyWindow(window);
    UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

}  // namespace
}  // namespace crashreport
