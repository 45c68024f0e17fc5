/*
 * Builds each crash dialog's fonts. The message, link and bold variants copy the system's
 * non-client message font. The caption font takes its height from the system caption font. The
 * fixed and list fonts use faces picked by the default charset, with the point size converted to
 * pixels for the window's screen.
 */
#include "crashreport/dialogs/EDialogFonts.h"

#include "crashreport/machinecode/EHook.h"

#include <cwchar>

namespace crashreport {
namespace {

// Only height, weight, charset, precision, quality and pitch are set, and the rest stays zero;
// wcsncpy copies at most LF_FACESIZE-1 characters, so the zeroed last slot remains the terminator.
LOGFONTW FontFace(const wchar_t* face, LONG height, LONG weight, BYTE pitchAndFamily) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = pitchAndFamily;
    wcsncpy(font.lfFaceName, face, LF_FACESIZE - 1);
    return font;
}

// If CreateFontIndirectW fails, the holder stays empty.
framework::UniqueGdiObject Make(const LOGFONTW& font) { return framework::UniqueGdiObject(CreateFontIndirectW(&font)); }

NONCLIENTMETRICSW SystemMetricsFonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        // Without the system's fonts the dialogs still need readable ones:
        // the stock GUI font stands in for the message and caption fonts.
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(LOGFONTW), &metrics.lfMessageFont);
        metrics.lfCaptionFont = metrics.lfMessageFont;
    }
    return metrics;
}

}  // namespace

TDialogFaces DialogFacesForCharset(uint8_t charset) {
    // The ANSI charset gets these faces at 8 points; every other charset gets the second set at 10
    // points.
    if (charset == ANSI_CHARSET) return {L"Verdana", L"Lucida Console", L"Tahoma", 8};
    return {L"MS Sans Serif", L"Courier New", L"Courier New", 10};
}

TDialogFonts CreateDialogFonts(HWND window) {
    const TDialogFaces faces = DialogFacesForCharset(GetDefaultCharset());
    const NONCLIENTMETRICSW metrics = SystemMetricsFonts();

    HDC dc = GetDC(window);
    const int pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    // A negative height requests the character height in pixels: 8 points at 96 dpi gives
    // -MulDiv(8, 96, 72) = -11.
    const LONG fixedHeight = -MulDiv(faces.PointSize, pixelsPerInch, 72);

    TDialogFonts fonts;
    fonts.CaptionFont =
        Make(FontFace(faces.CaptionFace, metrics.lfCaptionFont.lfHeight, FW_BOLD, VARIABLE_PITCH | FF_SWISS));
    LOGFONTW message = metrics.lfMessageFont;
    fonts.MessageFont = Make(message);
    // The link font copies the message font with underline, and the bold link adds bold weight on
    // top of that.
    LOGFONTW link = message;
    link.lfUnderline = TRUE;
    fonts.LinkFont = Make(link);
    link.lfWeight = FW_BOLD;
    fonts.LinkBoldFont = Make(link);
    // The weight changes only after the plain message and link fonts have been made from this
    // copy.
    message.lfWeight = FW_BOLD;
    fonts.BoldMessageFont = Make(message);
    fonts.FixedFont = Make(FontFace(faces.FixedFace, fixedHeight, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    fonts.ListFont = Make(FontFace(faces.ListFace, fixedHeight, FW_NORMAL, FIXED_PITCH | FF_MODERN));
    return fonts;
}

}  // namespace crashreport
