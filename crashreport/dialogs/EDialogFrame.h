#pragma once

#include <windows.h>

#include <string_view>

namespace crashreport {

// How one crash dialog's window is framed.
struct TDialogFrame {
    // The coloured style (dialog_options::kColouredStyle): a painted caption
    // strip and a background of its own.
    bool ColouredStyle = false;
    // The dialog stays above other windows (dialog_options::kTopmost).
    bool Topmost = false;
    // SM_CYCAPTION or SM_CYSMCAPTION: the caption height in use.
    int CaptionMetric = SM_CYSMCAPTION;
    // The painted caption is drawn in its active colours.
    bool CaptionActive = true;
};

// Chooses the caption: the templates' small tool-window caption stays only in
// the coloured style, or when `keepToolCaption`; `normalCaption` asks for the
// normal one in either style. Makes the window topmost when the frame says
// so. The window keeps the client area its template gave it.
void PrepareDialogWindow(HWND window, TDialogFrame& frame, bool keepToolCaption, bool normalCaption = false);

// Paints the coloured style's caption strip for WM_NCPAINT and WM_NCACTIVATE
// (after the system drew the frame); false, painting nothing, for other
// messages or without the coloured style.
bool PaintDialogCaption(TDialogFrame& frame, UINT message, WPARAM wParam, std::string_view text, HWND window,
                        HFONT captionFont);

}  // namespace crashreport
