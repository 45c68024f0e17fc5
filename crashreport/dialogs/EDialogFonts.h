#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <cstdint>

namespace crashreport {

// Faces and size of the crash dialogs' own fonts, by the charset of the
// user's default ANSI code page: Western systems get faces that carry only
// Latin letters, all others faces that the system maps to its own script.
struct TDialogFaces {
    const wchar_t* CaptionFace;
    const wchar_t* FixedFace;
    const wchar_t* ListFace;
    int PointSize;
};
TDialogFaces DialogFacesForCharset(uint8_t charset);

// The fonts of one crash dialog, made when it opens and deleted with it.
struct TDialogFonts {
    framework::UniqueGdiObject CaptionFont;
    framework::UniqueGdiObject MessageFont;
    framework::UniqueGdiObject LinkBoldFont;
    framework::UniqueGdiObject LinkFont;
    framework::UniqueGdiObject BoldMessageFont;
    framework::UniqueGdiObject FixedFont;
    framework::UniqueGdiObject ListFont;

    HFONT Get(const framework::UniqueGdiObject& font) const { return static_cast<HFONT>(font.get()); }
};

// The fonts for a dialog on `window`'s screen (its DC gives the pixel density
// of the fixed-size faces).
TDialogFonts CreateDialogFonts(HWND window);

}  // namespace crashreport
