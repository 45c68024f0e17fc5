#pragma once

#include <string>
#include <string_view>
#include <vector>

// A small, tolerant scanner for the forms of a web page written for people:
// it finds input, textarea, select and option tags and reads their
// attributes, without building a document. Names compare case-insensitively;
// text is 8-bit. Every routine costs time in proportion to the text it reads,
// whatever a page holds.
namespace crashreport {

// The text of the next tag that starts with `startText` (case-insensitive)
// at or after the 0-based `position`, up to the first of `endMarkers` met
// outside quotes (or outside a nested tag); '' when there is none.
// `position` is left just after the character where the scan stopped, so
// repeated calls walk the tags in order. The text is trimmed, blanks around
// "=" removed, and character references decoded.
std::string ExtractHTMLTag(std::string_view text, std::string_view startText,
                           const std::vector<std::string_view>& endMarkers, size_t& position);

// The value of the first input tag called `name` whose value is not empty.
bool GetHTMLInputValue(std::string_view page, std::string_view name, std::string& value);
// The content of the first textarea called `name`.
bool GetHTMLTextareaValue(std::string_view page, std::string_view name, std::string& value);
// The value of the selected option of the first select called `name` ('' when
// none is selected; true whenever the select is there).
bool GetHTMLSelectValue(std::string_view page, std::string_view name, std::string& value);
// The value of the option whose displayed text is `text` (case-insensitive)
// in the first select called `name`; '' when no option shows it.
bool GetHTMLSelectValueByText(std::string_view page, std::string_view name, std::string_view text,
                              std::string& value);

// The characters after the `occurrence`-th (1 = first) `marker` up to a
// blank, a quote, "&", "<" or ">"; '' when there is no such occurrence.
std::string ExtractTokenAfter(std::string_view marker, std::string_view text, int occurrence);

// Named references of Latin-1 and markup, then numeric ones ("&#65;"), each
// decoded once: "&amp;lt;" becomes "&lt;", not "<".
void DecodeHTMLEntities(std::string& text);
// Every character below 32 becomes a blank.
void BlankControlChars(std::string& text);

}  // namespace crashreport
