#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace framework {

// The installer's 8-bit text (UI text, paths, settings) is code page 936,
// named explicitly so that nothing depends on the machine's locale.
inline constexpr unsigned kCp936 = 936;

// Code page 936 to UTF-16; invalid sequences become U+FFFD.
std::wstring Cp936ToWide(std::string_view text);
// UTF-16 to code page 936; characters it cannot represent become '?'.
std::string WideToCp936(std::wstring_view text);

// The bytes of the character at `at` of code page 936 text: 2 for a first
// byte (0x81-0xFE) followed by a second one (0x40-0x7E, 0x80-0xFE), else 1.
// A second byte may be "\" or "|", so text is searched character by
// character.
inline size_t Cp936CharLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at + 1 >= text.size() || byte(at) < 0x81 || byte(at) > 0xFE) return 1;
    const unsigned char second = byte(at + 1);
    return second >= 0x40 && second <= 0xFE && second != 0x7F ? 2 : 1;
}

// True when code page 936 holds the text exactly (it comes back unchanged
// from a round trip: no '?' and no look-alike stands in for a character).
bool IsCp936Text(std::wstring_view text);
// True when the bytes are well-formed UTF-8.
bool IsUtf8Text(std::string_view text);

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);

}  // namespace framework
