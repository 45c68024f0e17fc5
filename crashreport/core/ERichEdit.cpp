/*
 * Feeds an RTF string into a rich-edit control through EM_STREAMIN, and sets the control's
 * background colour.
 */
#include "crashreport/core/ERichEdit.h"

#include <richedit.h>

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

struct Reader {
    std::string_view rest;
};

DWORD CALLBACK ReadChunk(DWORD_PTR cookie, BYTE* buffer, LONG wanted, LONG* given) {
    auto& reader = *reinterpret_cast<Reader*>(cookie);
    // Copies at most what the control asks for and advances past it. A negative request counts as
    // 0, and giving 0 bytes ends the stream.
    const size_t count = std::min(reader.rest.size(), static_cast<size_t>(std::max<LONG>(wanted, 0)));
    std::memcpy(buffer, reader.rest.data(), count);
    reader.rest.remove_prefix(count);
    *given = static_cast<LONG>(count);
    return 0;
}

}  // namespace

void StreamRTFIntoControl(HWND control, std::string_view rtf) {
    Reader reader{rtf};
    EDITSTREAM stream = {};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reader);
    stream.pfnCallback = ReadChunk;
    SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
}

void SetRTFControlBkColor(HWND control, int color) {
    // A negative colour names a system colour by its low byte; any other value is used as a
    // COLORREF.
    const COLORREF value = color < 0 ? GetSysColor(color & 0xFF) : static_cast<COLORREF>(color);
    SendMessageW(control, EM_SETBKGNDCOLOR, 0, value);
}

}  // namespace crashreport
