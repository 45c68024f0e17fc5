/*
 * Implements text, size and date helpers that treat paths as code page 936 byte strings. Case
 * folding and comparison change only A-Z, so double-byte characters pass through untouched. The
 * backslash functions all share one scanner, which skips the byte after each lead byte, so they
 * agree on which 0x5C bytes are separators. CompressionRate and CheckDosDateTime are plain
 * arithmetic on their arguments.
 */
#include "ziplib/AzLib.h"

#include <algorithm>
#include <cmath>

namespace ziplib {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A byte from 0x81 to 0xFE starts a double-byte character, and the byte after it is that
// character's trail byte.
bool IsLeadByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

// Calls `visit(position)` for every character that is a backslash.
template <typename Visit>
void ForEachBackslash(std::string_view path, Visit visit) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte(path[i])) {
            // Steps over the trail byte, which may be 0x5C. A lead byte in the last position
            // simply ends the loop.
            ++i;
        } else if (path[i] == '\\') {
            visit(i);
        }
    }
}

}  // namespace

std::string AsciiLowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), AsciiLower);
    return lower;
}

// Bytes are compared as unsigned, so non-ASCII bytes sort after ASCII ones. When one string is a
// prefix of the other, the shorter sorts first: "ab" comes before "abc".
int CompareTextAscii(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompressionRate(int64_t compressed, int64_t uncompressed) {
    if (uncompressed <= 0) return 0;
    // Rounds half to even, as the percentages have always been rounded.
    const double rate = std::nearbyint(static_cast<double>(compressed) * 100.0 / static_cast<double>(uncompressed));
    // Compressed data larger than the original would pass 100: 150 of 100 gives 150, which is
    // capped to 100.
    return static_cast<int>(std::min(rate, 100.0));
}

void SlashToBackslash(std::string& name) { std::replace(name.begin(), name.end(), '/', '\\'); }

size_t FindLastBackslash(std::string_view path) {
    size_t last = std::string_view::npos;
    ForEachBackslash(path, [&last](size_t position) { last = position; });
    return last;
}

bool EndsWithBackslash(std::string_view path) {
    return !path.empty() && FindLastBackslash(path) == path.size() - 1;
}

std::vector<std::string> SplitAtBackslashes(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    ForEachBackslash(path, [&](size_t position) {
        parts.emplace_back(path.substr(start, position - start));
        start = position + 1;
    });
    // The part after the last separator is always added, so "a\b\" gives "a", "b" and "", and an
    // empty path gives one empty part.
    parts.emplace_back(path.substr(start));
    return parts;
}

std::string StripBackslash(std::string path) {
    if (EndsWithBackslash(path)) path.pop_back();
    return path;
}

uint32_t CheckDosDateTime(uint32_t dosDateTime) {
    const uint32_t time = dosDateTime & 0xFFFF;
    const uint32_t date = dosDateTime >> 16;
    // The time word holds hour in bits 11-15, minute in bits 5-10 and seconds halved in bits 0-4.
    // The raw fields can therefore reach 31, 63 and 62.
    uint32_t hour = time >> 11;
    uint32_t minute = (time >> 5) & 0x3F;
    uint32_t second = (time & 0x1F) * 2;
    uint32_t year = (date >> 9) + 1980;
    uint32_t month = (date >> 5) & 0x0F;
    uint32_t day = date & 0x1F;

    bool clamped = false;
    auto clampAbove = [&clamped](uint32_t& value, uint32_t most) {
        if (value > most) {
            value = most;
            clamped = true;
        }
    };
    auto raiseZero = [&clamped](uint32_t& value) {
        if (value == 0) {
            value = 1;
            clamped = true;
        }
    };
    clampAbove(hour, 23);
    clampAbove(minute, 59);
    clampAbove(second, 59);
    // Seven year bits reach 1980 + 127 = 2107. The day is only raised from 0, never lowered, so 31
    // February passes through.
    clampAbove(year, 2099);
    clampAbove(month, 12);
    raiseZero(month);
    raiseZero(day);
    if (!clamped) return dosDateTime;
    // A raw seconds field of 31 reads as 62, is clamped to 59 and is stored back as 29.
    const uint32_t newTime = hour << 11 | minute << 5 | second / 2;
    const uint32_t newDate = (year - 1980) << 9 | month << 5 | day;
    return newDate << 16 | newTime;
}

}  // namespace ziplib
