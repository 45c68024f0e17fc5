#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Small text, size and date helpers of the zip library, free of Windows.
namespace ziplib {

// Lower-cases A-Z only, so that code page 936 lead and trail bytes stay as
// they are.
std::string AsciiLowerCase(std::string_view text);
// Compares ignoring the case of A-Z: negative, 0 or positive.
int CompareTextAscii(std::string_view a, std::string_view b);
inline bool SameTextAscii(std::string_view a, std::string_view b) { return CompareTextAscii(a, b) == 0; }

// round(compressed x 100 / uncompressed), 0 when uncompressed is 0 or less,
// at most 100; also the percentage of a part of a whole.
int CompressionRate(int64_t compressed, int64_t uncompressed);

void SlashToBackslash(std::string& name);

// Paths are code page 936 text, where a trail byte can be 0x5C ("\"): these
// find the backslashes that are characters of their own.
size_t FindLastBackslash(std::string_view path);
bool EndsWithBackslash(std::string_view path);
// The "\"-separated parts of a path.
std::vector<std::string> SplitAtBackslashes(std::string_view path);

// The path without one trailing "\".
std::string StripBackslash(std::string path);

// A DOS date-time (date in the high word, time in the low word) with every
// field clamped into its range: hour 23, minute 59, second 59, year 2099,
// month 1 to 12, day at least 1. Unchanged when nothing needed clamping.
uint32_t CheckDosDateTime(uint32_t dosDateTime);

}  // namespace ziplib
