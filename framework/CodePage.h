#pragma once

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

// True when code page 936 holds the text exactly (it comes back unchanged
// from a round trip: no '?' and no look-alike stands in for a character).
bool IsCp936Text(std::wstring_view text);

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

std::string Cp936ToUtf8(std::string_view text);
std::string Utf8ToCp936(std::string_view text);

}  // namespace framework
