/*
 * Builds the numbered key/value header of a crash report and converts values to and from the form
 * they take inside it. AddSection and AddValue append lines tagged with their kind to lines_ and
 * advance the section and field counters. GetText lays out a copy of those lines: it drops
 * sections with no visible field, pads field lines so their colons align, and indents continuation
 * lines to the value column. FormatLogValue and ReadLogValue undo each other's marks, which apply
 * only to multi-line values, and EndsLogValue tells where a stored value stops.
 */
#include "crashreport/log/ELogItem.h"

#include <algorithm>
#include <vector>

namespace crashreport {
namespace {

using TextLines = std::vector<std::string>;

// The value's lines, any lone CR or LF counting as a line break; a final
// line break gives an empty last line.
TextLines ValueLines(std::string_view value) {
    // The vector starts with one empty line, so an empty value yields one empty line; CR LF counts
    // as a single break, so "a\r\nb\n" gives "a", "b", "".
    TextLines lines(1);
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r' || value[i] == '\n') {
            if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += value[i];
        }
    }
    return lines;
}

std::string EscapeFieldSeparators(const std::string& line) {
    std::string result;
    for (size_t i = 0; i < line.size(); ++i) {
        result += line[i];
        // The blank after the colon is replaced rather than kept, so "a: b" becomes "a:_b" at the
        // same length; ReadLogValue turns it back.
        if (line[i] == ':' && i + 1 < line.size() && line[i + 1] == ' ') {
            result += '_';
            ++i;
        }
    }
    return result;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }
bool IsDots(std::string_view line) { return !line.empty() && line.find_first_not_of('.') == std::string_view::npos; }

// A caption or title on one line: each run of line breaks one blank.
std::string OneLine(std::string_view text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool lineBreak = text[i] == '\r' || text[i] == '\n';
        if (!lineBreak) {
            line += text[i];
        } else if (i == 0 || (text[i - 1] != '\r' && text[i - 1] != '\n')) {
            line += ' ';
        }
    }
    return line;
}

}  // namespace

std::string FormatLogValue(std::string_view value, size_t indent) {
    const TextLines lines = ValueLines(value);
    // A single line is returned without marks, and ReadLogValue removes marks only from multi-line
    // values, so the two stay consistent.
    if (lines.size() == 1) return lines.front();
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            result += "\r\n";
            result.append(indent, ' ');
        }
        // A blank line would read as the end of the value (EndsLogValue), so it becomes "."; a
        // real line of dots gets one more dot so the two stay apart: "" gives "." and ".." gives
        // "...".
        if (IsBlank(lines[i])) {
            result += '.';
        } else {
            result += EscapeFieldSeparators(lines[i]);
            if (IsDots(lines[i])) result += '.';
        }
    }
    return result;
}

std::string ReadLogValue(std::string_view stored, size_t indent) {
    const TextLines lines = ValueLines(stored);
    const bool multiLine = lines.size() > 1;
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i > 0) {
            result += "\r\n";
            // Only leading blanks are dropped, at most `indent` of them; the npos from an
            // all-blank line is capped by the line's size.
            line.remove_prefix(std::min({indent, line.find_first_not_of(' '), line.size()}));
        }
        if (multiLine && IsDots(line)) {
            // One dot fewer than stored, so "." gives an empty line and "..." gives "..".
            result.append(line.size() - 1, '.');
            continue;
        }
        for (size_t c = 0; c < line.size(); ++c) {
            result += line[c];
            if (multiLine && line[c] == ':' && c + 1 < line.size() && line[c + 1] == '_') {
                result += ' ';
                ++c;
            }
        }
    }
    const size_t first = result.find_first_not_of(" \r\n");
    if (first == std::string::npos) return {};
    return result.substr(first, result.find_last_not_of(" \r\n") - first + 1);
}

bool EndsLogValue(std::string_view line) {
    // Laid-out continuation lines begin with more than two blanks, so only an empty line or a
    // field line matches here.
    return line.empty() || (line.size() >= 3 && line.compare(0, 2, "  ") == 0 && line[2] != ' ');
}

void TLogItem::Clear() {
    lines_.clear();
    // The next AddSection numbers its section initialSection_ + 1 again.
    section_ = initialSection_;
    field_ = 0;
}

void TLogItem::AddSection(std::string_view title) {
    ++section_;
    field_ = 0;
    // An empty line stands before every title except the first.
    if (!lines_.empty()) lines_.push_back({"", LineKind::Empty});
    lines_.push_back({OneLine(title) + ":", LineKind::Title});
    // This rule is a placeholder; LayOutSections widens it to the section's widest line.
    lines_.push_back({"-", LineKind::Rule});
}

void TLogItem::AddValue(std::string_view caption, std::string_view value, bool visible) {
    ++field_;
    if (!visible) return;
    // The field number has already advanced even if this field is hidden.
    std::string line = "  " + std::to_string(section_) + '.' + std::to_string(field_) + ' ' + OneLine(caption);
    // This is the offset of ": " before any padding: "  2.7 Exception ID" gives 18.
    const size_t colon = line.size();
    // Further lines keep the one blank of their indent: GetText puts them
    // at the value column.
    const std::string formatted = FormatLogValue(value, 1);
    size_t start = 0;
    size_t end = formatted.find("\r\n");
    line += ": ";
    line.append(formatted, 0, end);
    lines_.push_back({std::move(line), LineKind::Field, colon});
    while (end != std::string::npos) {
        start = end + 2;
        end = formatted.find("\r\n", start);
        lines_.push_back({formatted.substr(start, end == std::string::npos ? std::string::npos : end - start),
                          LineKind::Continuation});
    }
}

// A section whose fields are all hidden loses its title, its rule and the
// empty line that would have followed it.
void TLogItem::DropEmptySections(Lines& lines) {
    Lines kept;
    kept.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // A title is followed by its rule and then, at i + 2, its first field; any other line
        // there means the section has no visible field.
        const bool emptySection = lines[i].kind == LineKind::Title &&
                                  (i + 2 >= lines.size() || lines[i + 2].kind != LineKind::Field);
        if (!emptySection) {
            kept.push_back(std::move(lines[i]));
            continue;
        }
        i += 1;  // the rule
        // This empty line is the one AddSection put before the next title, so dropping it leaves
        // no doubled empty line.
        if (i + 1 < lines.size() && lines[i + 1].kind == LineKind::Empty) ++i;
    }
    lines = std::move(kept);
}

// Field colons aligned per section; further value lines indented to the
// value column; each rule as wide as its section's widest line.
void TLogItem::LayOutSections(Lines& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        if (lines[i].kind != LineKind::Title) {
            ++i;
            continue;
        }
        const size_t first = i + 2;
        size_t end = first;
        size_t column = 0;
        for (; end < lines.size() && (lines[end].kind == LineKind::Field || lines[end].kind == LineKind::Continuation);
             ++end) {
            if (lines[end].kind == LineKind::Field) column = std::max(column, lines[end].colon);
        }
        size_t width = 0;
        for (size_t line = first; line < end; ++line) {
            Line& current = lines[line];
            if (current.kind == LineKind::Field) {
                current.text.insert(current.colon, column - current.colon, ' ');
            } else {
                // These column + 1 blanks, plus the line's own leading blank, put its text at
                // column + 2, directly after the field's ": ".
                current.text.insert(0, column + 1, ' ');
            }
            width = std::max(width, current.text.size());
        }
        // Titles do not count toward the width; a section with no lines keeps a single dash.
        if (i + 1 < lines.size()) lines[i + 1].text = std::string(std::max<size_t>(width, 1), '-');
        i = end;
    }
}

std::string TLogItem::GetText() const {
    // Layout runs on a copy, so lines_ keeps its unpadded colon offsets and repeated GetText calls
    // or later AddValue calls lay out the same way.
    Lines lines = lines_;
    DropEmptySections(lines);
    LayOutSections(lines);
    std::string result;
    for (const Line& line : lines) {
        result += line.text;
        result += "\r\n";
    }
    return result;
}

std::string TLogItem::Text() const {
    std::string text;
    // Lines are joined without a final CR LF, and the "-" placeholder rules and sections with no
    // visible field are included.
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += "\r\n";
        text += lines_[i].text;
    }
    return text;
}

}  // namespace crashreport
