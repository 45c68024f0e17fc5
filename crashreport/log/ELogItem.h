#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {

// The numbered key/value part of a crash report: titled sections of lines
// "  <section>.<field> <caption>: <value>", whose colons GetText aligns per
// section under a title underlined as wide as the section. The log file finds
// fields by this layout, so it must not change.
class TLogItem {
public:
    // The first section gets the number `initialSection` + 1.
    explicit TLogItem(int initialSection = 0) : initialSection_(initialSection), section_(initialSection) {}

    void Clear();
    void AddSection(std::string_view title);
    // Numbers the field whether or not it is `visible`, so that hidden fields
    // keep the numbers of the others stable; only a visible field is written.
    // Further lines of a multi-line value start with a blank, blank lines
    // become "." and ": " becomes ":_", so no value line reads as a field.
    // Line breaks in a caption or title become blanks.
    void AddValue(std::string_view caption, std::string_view value, bool visible = true);

    // The finished text, each line ending in CR LF: sections without visible
    // fields dropped, colons aligned, rules as wide as their section.
    std::string GetText() const;
    // The lines as added, before GetText's layout.
    std::string Text() const;

private:
    // Each line remembers what it was added as: a value line of any content
    // (" 2.7 id" included) is never taken for a field line or a title.
    enum class LineKind : uint8_t { Empty, Title, Rule, Field, Continuation };
    struct Line {
        std::string text;
        LineKind kind;
        size_t colon = 0;  // of a field line: where its ": " stands
    };
    using Lines = std::vector<Line>;

    static void DropEmptySections(Lines& lines);
    static void LayOutSections(Lines& lines);

    int initialSection_;
    int section_;
    int field_ = 0;
    Lines lines_;
};

// A value as a field line holds it: a single line as it stands; further
// lines on their own lines behind `indent` blanks, a blank line as ".", a
// line of dots with one dot more, ": " as ":_", so that no value line reads
// as a field line or as the end of a section.
std::string FormatLogValue(std::string_view value, size_t indent);
// The value back from its stored form (the text after the field's ": " up
// to the end of its last line): up to `indent` leading blanks of each
// further line dropped, the marks of FormatLogValue undone, the whole
// trimmed. A value that FormatLogValue wrote comes back as it was, apart
// from its line breaks (CR LF) and blanks at its two ends.
std::string ReadLogValue(std::string_view stored, size_t indent);
// A stored line that ends the value above it: an empty line or the next
// field line (two blanks, then no blank).
bool EndsLogValue(std::string_view line);

}  // namespace crashreport
