/*
 * Thin helpers for the crash dialogs' controls, converting code page 936 strings to and from
 * UTF-16 around the wide Win32 calls.
 */
#include "crashreport/dialogs/EDialogControls.h"

#include "framework/CodePage.h"

#include <commctrl.h>
#include <oleauto.h>

#include <cstdio>

namespace crashreport {

// Returns MessageBoxW's result, which is the id of the pressed button.
int ShowCrashMessageBox(const std::string& text, const std::string& caption) {
    return MessageBoxW(nullptr, framework::Cp936ToWide(text).c_str(), framework::Cp936ToWide(caption).c_str(),
                       kCrashMessageBoxFlags);
}

std::string GetDlgItemString(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    const auto length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    // One extra slot holds the terminating null that WM_GETTEXT writes; the string is then cut to
    // the returned count, which excludes it.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    text.resize(static_cast<size_t>(
        SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return framework::WideToCp936(text);
}

std::string FormatDialogDateTime(TDateTime dateTime) {
    SYSTEMTIME time{};
    // The value is taken as an OLE automation date; if conversion fails, the result is an empty
    // string.
    if (!VariantTimeToSystemTime(dateTime, &time)) return {};
    char text[32];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay,
                  time.wHour, time.wMinute, time.wSecond);
    return text;
}

void InsertListColumn(HWND listView, int index, int width, const std::string& caption, bool rightAligned) {
    std::wstring text = framework::Cp936ToWide(caption);
    LVCOLUMNW column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    column.fmt = rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.cx = width;
    column.pszText = text.data();
    column.iSubItem = index;
    // The index serves as both insert position and subitem, so inserting columns in increasing
    // order keeps the two equal.
    SendMessageW(listView, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

}  // namespace crashreport
