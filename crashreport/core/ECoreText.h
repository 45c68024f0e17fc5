#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Text routines shared by the whole crash reporter. 8-bit text is code page
// 936, handled byte by byte: none of these routines decodes characters.
namespace crashreport {

// 1-based position of the first `subStr` in `s` at or after the 1-based
// `offset`; 0 when there is none, when `subStr` is empty or `offset` < 1.
size_t PosEx(std::string_view subStr, std::string_view s, size_t offset = 1);

// Every occurrence of `oldPattern` replaced in one pass, case-sensitive; an
// empty `oldPattern` leaves `s` unchanged.
std::string ReplaceAll(std::string_view s, std::string_view oldPattern, std::string_view newPattern);

// Cuts `text` at every character of `delimiters` after skipping leading
// ones; each piece is trimmed and appended to `strings`, except an empty last
// piece.
void SplitToStrings(std::string_view delimiters, std::string_view text, std::vector<std::string>& strings);

// The lines of `text`, cut at every '\n' (which no line keeps); a last line
// without its '\n' counts only when it is not empty.
std::vector<std::string> TextLines(std::string_view text);

// `value` as 8 upper-case hexadecimal digits, as addresses are written.
std::string Hex8(uintptr_t value);

// Blanks and control characters removed from both ends.
std::string Trim(std::string_view text);

// The file name with every ".vshost" removed.
std::string RemoveVsHost(std::string_view fileName);

// `folder` with a "\" at its end; "" gives "\".
std::string IncludeTrailingBackslash(std::string_view folder);

// The parts of a file name: "C:\a\b.txt" -> folder "C:\a\", name "b.txt",
// extension ".txt" (from the last "." of the name, "" when it has none). The
// folder ends at the last "\", "/" or ":".
std::string ExtractFilePath(std::string_view fileName);
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName);
// The extension replaced, or `extension` appended when there is none.
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
// The name without folder and extension: "C:\a\b.txt" -> "b".
std::string ExtractFileTitle(std::string_view fileName);

// Replaces every reference "%NAME%" (NAME of 0-9, A-Z, a-z and "_", possibly
// empty) by `lookup(NAME)`; scanning resumes after the inserted value, so a
// value is never expanded again. A "%" that starts no reference stays.
using VariableLookup = std::function<std::string(const std::string& name)>;
std::string ExpandVariables(std::string_view text, const VariableLookup& lookup);

}  // namespace crashreport
