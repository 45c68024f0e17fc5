/*
 * Converts between code page 936, UTF-8 and UTF-16 with the Win32 converters. Every path between
 * 936 and UTF-8 goes through UTF-16, and each conversion first asks for the length, then fills the
 * result.
 */
#include "framework/CodePage.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace framework {
namespace {

// The Win32 converters take int lengths; longer text throws std::length_error instead of being cut
// short.
int CheckedLength(size_t size) {
    if (size > static_cast<size_t>(INT_MAX)) throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

std::wstring ToWide(unsigned codePage, std::string_view text) {
    // Empty input returns early, because the converters fail on a zero length.
    if (text.empty()) return {};
    const int size = CheckedLength(text.size());
    // Since the length is given explicitly, no terminator is counted, so the result holds exactly
    // the converted characters.
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, result.data(), length);
    return result;
}

std::string FromWide(unsigned codePage, std::wstring_view text) {
    if (text.empty()) return {};
    const int size = CheckedLength(text.size());
    // UTF-8 takes no default character; code page 936 falls back to '?'.
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    const int length =
        WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, defaultChar, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, result.data(), length, defaultChar, nullptr);
    return result;
}

}  // namespace

std::wstring Cp936ToWide(std::string_view text) { return ToWide(kCp936, text); }
std::string WideToCp936(std::wstring_view text) { return FromWide(kCp936, text); }
bool IsCp936Text(std::wstring_view text) { return Cp936ToWide(WideToCp936(text)) == text; }
bool IsUtf8Text(std::string_view text) {
    // An empty string makes the converter return 0 and so counts as not UTF-8;
    // MB_ERR_INVALID_CHARS makes any malformed sequence return 0 too.
    return text.size() <= INT_MAX &&
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                               0) > 0;
}
std::wstring Utf8ToWide(std::string_view text) { return ToWide(CP_UTF8, text); }
std::string WideToUtf8(std::wstring_view text) { return FromWide(CP_UTF8, text); }
std::string Cp936ToUtf8(std::string_view text) { return WideToUtf8(Cp936ToWide(text)); }
std::string Utf8ToCp936(std::string_view text) { return WideToCp936(Utf8ToWide(text)); }

}  // namespace framework
