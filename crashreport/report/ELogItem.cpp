#include "crashreport/report/ELogItem.h"

#include <algorithm>
#include <vector>

namespace crashreport {
namespace {

using Lines = std::vector<std::string>;

// Lines separated by CR LF; a final CR LF ends the last line rather than
// starting an empty one.
Lines SplitLines(std::string_view text) {
    Lines lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The value's lines, any lone CR or LF counting as a line break; a final
// line break gives an empty last line.
Lines ValueLines(std::string_view value) {
    Lines lines(1);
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
        if (line[i] == ':' && i + 1 < line.size() && line[i + 1] == ' ') {
            result += '_';
            ++i;
        }
    }
    return result;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }
bool IsDots(std::string_view line) { return !line.empty() && line.find_first_not_of('.') == std::string_view::npos; }

// A field line: two blanks, the field number ("2.7"), a blank.
bool IsFieldLine(const std::string& line) {
    size_t i = 2;
    const auto digits = [&] {
        const size_t start = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        return i > start;
    };
    if (line.compare(0, 2, "  ") != 0 || !digits() || i >= line.size() || line[i++] != '.') return false;
    return digits() && i < line.size() && line[i] == ' ';
}

// A title is a non-empty line whose first ":" is its last character.
bool IsTitle(const std::string& line) { return !line.empty() && line.find(':') == line.size() - 1; }

// End of the field block that starts two lines below the title at `title`:
// the first empty line, or the end.
size_t BlockEnd(const Lines& lines, size_t title) {
    size_t end = std::min(title + 2, lines.size());
    while (end < lines.size() && !lines[end].empty()) ++end;
    return end;
}

// The scans step over whole blocks, so that a value line which happens to
// look like a title is never taken for one.
void DropEmptySections(Lines& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        if (!IsTitle(lines[i])) {
            ++i;
        } else if (i + 2 >= lines.size() || lines[i + 2].empty()) {
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
                        lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, lines.size())));
        } else {
            i = BlockEnd(lines, i);
        }
    }
}

// Only field lines take part: a colon inside a value ("C:\\x") must neither
// move the column nor gain blanks, or the value would not read back as
// written. Further value lines are indented to the value column.
void AlignBlock(Lines& lines, size_t first, size_t end) {
    size_t column = 0;
    for (size_t i = first; i < end; ++i) {
        if (IsFieldLine(lines[i])) column = std::max(column, lines[i].find(':'));
    }
    for (size_t i = first; i < end; ++i) {
        const size_t colon = lines[i].find(':');
        if (IsFieldLine(lines[i]) && colon != std::string::npos) {
            lines[i].insert(colon, column - colon, ' ');
        } else if (!IsFieldLine(lines[i])) {
            lines[i].insert(0, column + 1, ' ');
        }
    }
}

void LayOutSections(Lines& lines) {
    size_t i = 0;
    while (i < lines.size()) {
        if (!IsTitle(lines[i])) {
            ++i;
            continue;
        }
        const size_t end = BlockEnd(lines, i);
        AlignBlock(lines, i + 2, end);
        size_t width = 0;
        for (size_t line = i + 2; line < end; ++line) width = std::max(width, lines[line].size());
        if (i + 1 < lines.size()) lines[i + 1] = std::string(std::max<size_t>(width, 1), '-');
        i = end;
    }
}

}  // namespace

std::string FormatLogValue(std::string_view value, size_t indent) {
    const Lines lines = ValueLines(value);
    if (lines.size() == 1) return lines.front();
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            result += "\r\n";
            result.append(indent, ' ');
        }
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
    const Lines lines = ValueLines(stored);
    const bool multiLine = lines.size() > 1;
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i > 0) {
            result += "\r\n";
            line.remove_prefix(std::min({indent, line.find_first_not_of(' '), line.size()}));
        }
        if (multiLine && IsDots(line)) {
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
    return line.empty() || (line.size() >= 3 && line.compare(0, 2, "  ") == 0 && line[2] != ' ');
}

void TLogItem::Clear() {
    text_.clear();
    section_ = initialSection_;
    field_ = 0;
}

void TLogItem::AddSection(std::string_view title) {
    ++section_;
    field_ = 0;
    if (!text_.empty()) text_ += "\r\n\r\n";
    text_ += title;
    text_ += ":\r\n-";
}

void TLogItem::AddValue(std::string_view caption, std::string_view value, bool visible) {
    ++field_;
    if (!visible) return;
    text_ += "\r\n  ";
    text_ += std::to_string(section_);
    text_ += '.';
    text_ += std::to_string(field_);
    text_ += ' ';
    text_ += caption;
    text_ += ": ";
    text_ += FormatLogValue(value, 1);
}

std::string TLogItem::GetText() const {
    Lines lines = SplitLines(text_);
    DropEmptySections(lines);
    LayOutSections(lines);
    std::string result;
    for (const std::string& line : lines) {
        result += line;
        result += "\r\n";
    }
    return result;
}

}  // namespace crashreport
