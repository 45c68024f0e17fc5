#pragma once

#include "crashreport/core/ERTFText.h"

#include <windows.h>

#include <string_view>

// Filling the crash dialog's rich-edit controls.
namespace crashreport {

// Replaces the control's content by the RTF document `rtf`.
void StreamRTFIntoControl(HWND control, std::string_view rtf);

// The control's background; a negative colour names the system colour
// (colour & 0xFF) of GetSysColor.
void SetRTFControlBkColor(HWND control, int color);

// Widths in twips of texts drawn in `font` on the screen, for the tab stops
// of CPUTextToRTF. The font must outlive the measure.
TRTFTextWidth DialogFontTextWidth(HFONT font);

}  // namespace crashreport
