/*
 * Provides byte-level text and path routines for code page 936 strings. All path splitting goes
 * through LastDelimiter, which steps over two-byte characters so that their second byte is never
 * taken for a "\". ExtractFileTitle builds on ExtractFileName and ChangeFileExt. ExpandVariables
 * rewrites its result in place as it scans.
 */
#include "crashreport/core/ECoreText.h"

#include <cstdio>

namespace crashreport {
namespace {

// Every byte up to 0x20 counts, so tabs, line breaks and other control characters are trimmed too;
// lead bytes (0x81 and above) never are.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// What ends a path's folder part: either slash, and the colon of a drive.
constexpr std::string_view kPathDelimiters = "\\/:";
// Path delimiters are included so that a dot in a folder name is never taken for the extension: in
// "C:\a.b\c" the last delimiter is "\".
constexpr std::string_view kExtensionDelimiters = ".\\/:";

// In code page 936 a byte of 0x81-0xFE starts a two-byte character whose
// second byte may be "\" or any other ASCII letter, so path delimiters are
// found character by character, never by a plain byte search.
bool IsLeadByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x81 && byte <= 0xFE;
}

// Index of the last single-byte character of `text` that is one of
// `delimiters`, or npos.
size_t LastDelimiter(std::string_view text, std::string_view delimiters) {
    size_t found = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lead byte with a byte after it takes that byte along; a lead byte at the very end is
        // tested alone.
        if (IsLeadByte(text[i]) && i + 1 < text.size()) {
            ++i;
        } else if (delimiters.find(text[i]) != std::string_view::npos) {
            found = i;
        }
    }
    return found;
}

bool IsNameCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

// For example, 0x1A2B becomes "00001A2B".
std::string Hex8(uintptr_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

size_t PosEx(std::string_view subStr, std::string_view s, size_t offset) {
    // The 1-based offset is turned into a 0-based start. PosEx("b", "abcb", 3) searches from index
    // 2, finds index 3 and returns 4.
    if (subStr.empty() || offset < 1 || offset > s.size()) return 0;
    const size_t found = s.find(subStr, offset - 1);
    return found == std::string_view::npos ? 0 : found + 1;
}

std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern) {
    // An empty pattern would match at every position without advancing.
    if (oldPattern.empty()) return std::string(s);
    std::string result;
    result.reserve(s.size());
    size_t start = 0;
    for (size_t found = s.find(oldPattern); found != std::string_view::npos;
         found = s.find(oldPattern, start)) {
        result.append(s, start, found - start);
        result.append(newPattern);
        // Scanning resumes after the match, so matches never overlap: replacing "aa" in "aaa"
        // changes only the first two characters.
        start = found + oldPattern.size();
    }
    result.append(s, start);
    return result;
}

std::string Trim(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlankOrControl(text[first])) ++first;
    while (last > first && IsBlankOrControl(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

void SplitToStrings(std::string_view delimiters, std::string_view text, std::vector<std::string>& strings) {
    // A text made only of delimiters adds nothing.
    const size_t first = text.find_first_not_of(delimiters);
    if (first == std::string_view::npos) return;
    text.remove_prefix(first);
    for (;;) {
        const size_t cut = text.find_first_of(delimiters);
        if (cut == std::string_view::npos) {
            std::string last = Trim(text);
            if (!last.empty()) strings.push_back(std::move(last));
            return;
        }
        // Pieces before the last are kept even when they are empty: "a,,b" with "," gives "a", ""
        // and "b".
        strings.push_back(Trim(text.substr(0, cut)));
        text.remove_prefix(cut + 1);
    }
}

std::vector<std::string> TextLines(std::string_view text) {
    std::vector<std::string> lines;
    // "a\n\n" gives "a" and ""; "a\nb" gives "a" and "b". Starting past the last '\n' ends the
    // loop, so no empty last line is added.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string RemoveVsHost(std::string_view fileName) { return ReplaceAll(fileName, ".vshost", ""); }

std::string IncludeTrailingBackslash(std::string_view folder) {
    std::string result(folder);
    // A final 0x5C byte that is the second half of a two-byte character is not a delimiter, so a
    // "\" is still appended.
    if (folder.empty() || LastDelimiter(folder, "\\") != folder.size() - 1) result += '\\';
    return result;
}

std::string ExtractFilePath(std::string_view fileName) {
    const size_t delimiter = LastDelimiter(fileName, kPathDelimiters);
    // The delimiter is kept, so "C:x" gives "C:".
    return delimiter == std::string_view::npos ? std::string() : std::string(fileName.substr(0, delimiter + 1));
}

std::string ExtractFileName(std::string_view fileName) {
    const size_t delimiter = LastDelimiter(fileName, kPathDelimiters);
    return std::string(delimiter == std::string_view::npos ? fileName : fileName.substr(delimiter + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
    const size_t delimiter = LastDelimiter(fileName, kExtensionDelimiters);
    // The last delimiter must be a dot: "a.b\c" ends at "\", so it has no extension.
    if (delimiter == std::string_view::npos || fileName[delimiter] != '.') return {};
    return std::string(fileName.substr(delimiter));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
    const size_t delimiter = LastDelimiter(fileName, kExtensionDelimiters);
    // Without an extension, the whole name is kept and `extension` is appended.
    const size_t end =
        delimiter != std::string_view::npos && fileName[delimiter] == '.' ? delimiter : fileName.size();
    std::string result(fileName.substr(0, end));
    result += extension;
    return result;
}

std::string ExtractFileTitle(std::string_view fileName) { return ChangeFileExt(ExtractFileName(fileName), ""); }

std::string ExpandVariables(std::string_view text, const VariableLookup& lookup) {
    std::string result(text);
    size_t position = 0;
    while (position < result.size()) {
        if (result[position] != '%') {
            ++position;
            continue;
        }
        size_t end = position + 1;
        while (end < result.size() && IsNameCharacter(result[end])) ++end;
        if (end < result.size() && result[end] == '%') {
            // "%%" looks up the empty name and is replaced by its value.
            const std::string value = lookup(result.substr(position + 1, end - position - 1));
            result.replace(position, end + 1 - position, value);
            // Scanning continues after the inserted value, so "%" signs inside it are never
            // expanded.
            position += value.size();
        } else {
            position = end;
        }
    }
    return result;
}

}  // namespace crashreport
