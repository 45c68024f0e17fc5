/*
 * Loads RTF documents into rich-edit controls, sets their background, and measures text widths for
 * their tab stops. StreamRTFIntoControl passes the control a Reader on its own stack, and the
 * control pulls the text out through repeated ReadChunk calls. DialogFontTextWidth returns a
 * closure that measures in the given font on the screen DC each time it is called.
 */
#include "crashreport/manager/ERichEdit.h"

#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace crashreport {
namespace {

struct Reader {
    std::string_view rest;
};

// The control calls this until it is given a count of 0. Each call copies up to `wanted` bytes
// from the front of the remaining text and drops them. A 10-byte document asked for in chunks of 4
// goes as 4, 4, 2, then 0, which ends the stream. A negative `wanted` counts as 0. Returning 0
// reports no error.
DWORD CALLBACK ReadChunk(DWORD_PTR cookie, BYTE* buffer, LONG wanted, LONG* given) {
    auto& reader = *reinterpret_cast<Reader*>(cookie);
    const size_t count = std::min(reader.rest.size(), static_cast<size_t>(std::max<LONG>(wanted, 0)));
    std::memcpy(buffer, reader.rest.data(), count);
    reader.rest.remove_prefix(count);
    *given = static_cast<LONG>(count);
    return 0;
}

}  // namespace

void StreamRTFIntoControl(HWND control, std::string_view rtf) {
    // SendMessageW returns only after EM_STREAMIN is processed, so the Reader on this frame
    // outlives every callback.
    Reader reader{rtf};
    EDITSTREAM stream = {};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reader);
    stream.pfnCallback = ReadChunk;
    SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
}

void SetRTFControlBkColor(HWND control, int color) {
    // As an int, 0x80000005 is negative and names system colour 5. A colour of 0 or more is used
    // as a COLORREF unchanged.
    const COLORREF value = color < 0 ? GetSysColor(color & 0xFF) : static_cast<COLORREF>(color);
    SendMessageW(control, EM_SETBKGNDCOLOR, 0, value);
}

TRTFTextWidth DialogFontTextWidth(HFONT font) {
    return [font](std::string_view text) {
        HDC screen = GetDC(nullptr);
        if (!screen) return 0;
        const HGDIOBJ previous = SelectObject(screen, font);
        SIZE size{};
        // The measured texts are register names, hexadecimal digits and
        // blanks: ASCII, widened as they stand.
        const std::wstring wide(text.begin(), text.end());
        GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &size);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
        SelectObject(screen, previous);
        ReleaseDC(nullptr, screen);
        // Pixels to twips at 1440 per inch: 96 pixels at 96 dpi give 1440. A missing DC or a dpi
        // of 0 gives 0.
        return dpi > 0 ? MulDiv(size.cx, 1440, dpi) : 0;
    };
}

}  // namespace crashreport
