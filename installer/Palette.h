#pragma once

// The colours of the main window: its background and caption texts.
#include <windows.h>

namespace installer::palette {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);

}  // namespace installer::palette
