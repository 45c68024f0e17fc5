/*
 * Builds Win32Error's message from the failed call, its subject and the system's text for the
 * error code. It also fetches that text, taking WinINet's codes from wininet.dll's own message
 * table and the rest from the system's.
 */
#include "framework/Win32Error.h"

#include "framework/CodePage.h"

namespace framework {
namespace {

constexpr DWORD kFirstInternetError = 12000;
constexpr DWORD kLastInternetError = 12999;

// Example: call "ReadFile", subject "a.txt", code 5 and text "T" give "ReadFile failed for a.txt:
// T (error 5)"; an empty subject drops the " for a.txt" part.
std::string Describe(std::string_view call, std::string_view subject, DWORD code, std::string_view text) {
    std::string message(call);
    message += " failed";
    if (!subject.empty()) {
        message += " for ";
        message += subject;
    }
    message += ": ";
    message += text;
    message += " (error " + std::to_string(code) + ")";
    return message;
}

}  // namespace

Win32Error::Win32Error(std::string_view call, std::string_view subject, DWORD code)
    : Win32Error(call, subject, code, SystemErrorText(code)) {}

Win32Error::Win32Error(std::string_view call, std::string_view subject, DWORD code, std::string_view text)
    : std::runtime_error(Describe(call, subject, code, text)), code_(code) {}

std::string SystemErrorText(DWORD code) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
    HMODULE source = nullptr;
    if (code >= kFirstInternetError && code <= kLastInternetError) {
        // When wininet.dll is not loaded, this gives null, and the lookup falls back to the
        // system's table.
        source = GetModuleHandleW(L"wininet.dll");
    }
    flags |= source ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM;

    wchar_t* buffer = nullptr;
    // US English is tried first; language 0 lets FormatMessageW choose its own fallback when no
    // English text exists.
    const DWORD languages[] = {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), 0};
    DWORD length = 0;
    for (DWORD language : languages) {
        length = FormatMessageW(flags, source, code, language, reinterpret_cast<wchar_t*>(&buffer), 0,
                                nullptr);
        if (length != 0) break;
    }
    if (length == 0) return "unknown error";
    std::wstring message(buffer, length);
    LocalFree(buffer);
    // Trailing line breaks, spaces and periods are dropped so that the text sits inside Describe's
    // sentence before "(error n)".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return WideToUtf8(message);
}

}  // namespace framework
