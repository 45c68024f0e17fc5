/*
 * Maps the user's default ANSI code page to a font character set.
 */
#include "crashreport/machinecode/EHook.h"

#include <cwchar>

namespace crashreport {

uint8_t GetDefaultCharset() {
    wchar_t number[6];
    UINT codePage = 0;
    // Failure or a zero reading falls back to GetACP.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE, number, 6) > 0) {
        codePage = static_cast<UINT>(std::wcstoul(number, nullptr, 10));
    }
    if (codePage == 0) codePage = GetACP();
    CHARSETINFO info;
    // The code page travels as the pointer value; an unknown page gives DEFAULT_CHARSET.
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<uintptr_t>(codePage)), &info, TCI_SRCCODEPAGE)) {
        return DEFAULT_CHARSET;
    }
    return static_cast<uint8_t>(info.ciCharset);
}

}  // namespace crashreport
