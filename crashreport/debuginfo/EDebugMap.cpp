/*
 * Reads a detailed linker map and answers which unit, public procedure and source line hold a code
 * offset. Parse splits the text into trimmed lines. A header line picks the current section, and
 * each line that starts with a digit is read by EntryCursor as an entry of that section and handed
 * to a virtual handler. TRVMapScanner keeps only segment-1 entries: unit ranges, publics, and line
 * records tagged with the latest "Line numbers for" unit. Its constructor then sorts publics and
 * lines by address, so GetLocation can binary-search them after finding the unit with a linear
 * search.
 */
#include "crashreport/debuginfo/EDebugMap.h"

#include "crashreport/debuginfo/EDebugSearch.h"

#include <algorithm>
#include <initializer_list>

namespace crashreport {
namespace {

// Map files keep their entries of the code segment under segment 1.
constexpr uint16_t kCodeSegment = 1;

// Every byte at or below space counts as blank, so tabs and a trailing '\r' are trimmed too; the
// unsigned cast keeps bytes above 127 from turning negative and passing as blank.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Each keyword is searched from just past the previous match, so the keywords must appear in order
// but need not be adjacent; "Address Publics by Value" and "Address Publics by Name" differ only
// in their last keyword.
bool ContainsInOrder(std::string_view line, std::initializer_list<std::string_view> keywords) {
    size_t from = 0;
    for (std::string_view keyword : keywords) {
        const size_t at = line.find(keyword, from);
        if (at == std::string_view::npos) return false;
        from = at + keyword.size();
    }
    return true;
}

// -1 marks a non-hex character, which ends a number in Hex and is rejected by Address.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A cursor over one entry line; each read skips the blanks before it and
// fails on a malformed field.
class EntryCursor {
public:
    explicit EntryCursor(std::string_view line) : rest_(line) {}

    bool AtEnd() {
        SkipBlanks();
        return rest_.empty();
    }

    // For "  0040A000H next", this skips the blanks, reads eight digits into 0x0040A000, drops the
    // 'H', and succeeds because a blank follows. It fails on no digits, more than maxDigits
    // digits, or a trailing character other than a blank, ':' or the end of the line, such as
    // "12G".
    bool Hex(uint32_t& value, size_t maxDigits = 8) {
        SkipBlanks();
        size_t digits = 0;
        value = 0;
        while (digits < rest_.size() && HexDigit(rest_[digits]) >= 0) {
            value = value << 4 | static_cast<uint32_t>(HexDigit(rest_[digits]));
            ++digits;
        }
        if (digits == 0 || digits > maxDigits) return false;
        rest_.remove_prefix(digits);
        if (!rest_.empty() && (rest_.front() == 'H' || rest_.front() == 'h')) rest_.remove_prefix(1);
        return rest_.empty() || IsBlank(rest_.front()) || rest_.front() == ':';
    }

    // The number is accumulated in 64 bits so the check catches overflow before it can wrap:
    // "4294967296" fails. Unlike Hex, this does not accept ':' after the number.
    bool Decimal(uint32_t& value) {
        SkipBlanks();
        size_t digits = 0;
        uint64_t number = 0;
        while (digits < rest_.size() && rest_[digits] >= '0' && rest_[digits] <= '9') {
            number = number * 10 + static_cast<uint32_t>(rest_[digits] - '0');
            if (number > UINT32_MAX) return false;
            ++digits;
        }
        if (digits == 0) return false;
        rest_.remove_prefix(digits);
        value = static_cast<uint32_t>(number);
        return rest_.empty() || IsBlank(rest_.front());
    }

    // For "0001:00401000", the segment takes at most 4 digits, so the 16-bit cast loses nothing.
    // The ':' must follow directly, and a hex digit must follow the ':' so that the offset's Hex
    // cannot skip blanks after it.
    bool Address(TRVMapAddress& address) {
        uint32_t segment;
        if (!Hex(segment, 4) || rest_.empty() || rest_.front() != ':') return false;
        rest_.remove_prefix(1);
        if (rest_.empty() || HexDigit(rest_.front()) < 0) return false;
        address.Segment = static_cast<uint16_t>(segment);
        return Hex(address.Offset);
    }

    // The text up to the next blank; empty at the end of the line.
    std::string_view Word() {
        SkipBlanks();
        size_t length = 0;
        while (length < rest_.size() && !IsBlank(rest_[length])) ++length;
        const std::string_view word = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return word;
    }

private:
    void SkipBlanks() {
        while (!rest_.empty() && IsBlank(rest_.front())) rest_.remove_prefix(1);
    }

    // The unread part of the entry line; it views the caller's text.
    std::string_view rest_;
};

}  // namespace

// The current section carries from a header to the entries below it. Any non-empty line that does
// not start with a digit is a header, and an unrecognised header switches to None, so entries of
// unknown tables are ignored. Parsing stops at the first bad line, and the entries already handed
// to the handlers stay.
bool TRVAbstractMapParser::Parse() {
    Section section = Section::None;
    size_t start = 0;
    while (start < text_.size()) {
        size_t end = text_.find('\n', start);
        if (end == std::string::npos) end = text_.size();
        // The views point into text_, and the handlers may keep them for as long as the parser
        // lives.
        const std::string_view line = Trim(std::string_view(text_).substr(start, end - start));
        // When no newline remains, end equals the text size, so start passes it and the loop ends
        // after this last line.
        start = end + 1;
        if (line.empty()) continue;
        if (line.front() >= '0' && line.front() <= '9') {
            if (!ParseEntry(line, section)) return false;
        } else if (!ParseHeader(line, section)) {
            return false;
        }
    }
    return true;
}

// "Line numbers for System(System.pas) segment .text" yields unit "System" and source
// "System.pas"; the unit is cut at its first space. Only a malformed "Line numbers" header returns
// false, and any other unmatched line just selects None.
bool TRVAbstractMapParser::ParseHeader(std::string_view line, Section& section) {
    constexpr std::string_view lineNumbersFor = "Line numbers for";
    if (line.starts_with(lineNumbersFor)) {
        const std::string_view rest = Trim(line.substr(lineNumbersFor.size()));
        const size_t open = rest.find('(');
        const size_t close = rest.find(')', open);
        if (open == std::string_view::npos || close == std::string_view::npos) return false;
        std::string_view unit = Trim(rest.substr(0, open));
        unit = unit.substr(0, unit.find(' '));
        if (unit.empty()) return false;
        LineNumberUnitItem(unit, rest.substr(open + 1, close - open - 1));
        section = Section::LineNumbers;
    } else if (ContainsInOrder(line, {"Detailed", "map", "of", "segments"})) {
        section = Section::Segments;
    } else if (ContainsInOrder(line, {"Address", "Publics", "by", "Value"})) {
        section = Section::PublicsByValue;
    } else if (ContainsInOrder(line, {"Address", "Publics", "by", "Name"})) {
        section = Section::PublicsByName;
    } else if (ContainsInOrder(line, {"Start", "Length", "Name", "Class"})) {
        section = Section::ClassTable;
    } else {
        section = Section::None;
    }
    return true;
}

// Entries in Section::None are accepted and skipped. Segment entries scan every remaining word for
// the "C=" and "M=" prefixes in any order, and they need the unit.
bool TRVAbstractMapParser::ParseEntry(std::string_view line, Section section) {
    EntryCursor cursor(line);
    TRVMapAddress address;
    uint32_t length;
    switch (section) {
    case Section::None:
        return true;
    case Section::ClassTable: {
        if (!cursor.Address(address) || !cursor.Hex(length)) return false;
        const std::string_view name = cursor.Word(), className = cursor.Word();
        if (className.empty()) return false;
        ClassTableItem(address, length, name, className);
        return true;
    }
    case Section::Segments: {
        if (!cursor.Address(address) || !cursor.Hex(length)) return false;
        std::string_view className, unitName;
        for (std::string_view word = cursor.Word(); !word.empty(); word = cursor.Word()) {
            if (word.starts_with("C=")) className = word.substr(2);
            if (word.starts_with("M=")) unitName = word.substr(2);
        }
        if (unitName.empty()) return false;
        SegmentItem(address, length, className, unitName);
        return true;
    }
    case Section::PublicsByName:
    case Section::PublicsByValue: {
        if (!cursor.Address(address)) return false;
        const std::string_view name = cursor.Word();
        if (name.empty()) return false;
        if (section == Section::PublicsByName) {
            PublicsByNameItem(address, name);
        } else {
            PublicsByValueItem(address, name);
        }
        return true;
    }
    case Section::LineNumbers:
        // One line may hold several pairs: "12 0001:00401000 13 0001:00401008" gives two items.
        do {
            uint32_t lineNumber;
            if (!cursor.Decimal(lineNumber) || !cursor.Address(address)) return false;
            LineNumbersItem(lineNumber, address);
        } while (!cursor.AtEnd());
        return true;
    }
    return false;
}

// When Parse fails, the tables stay partly filled and valid_ stays false.
TRVMapScanner::TRVMapScanner(std::string text) : TRVAbstractMapParser(std::move(text)) {
    if (!Parse()) return;
    const auto byAddress = [](const auto& a, const auto& b) { return a.Address < b.Address; };
    // The stable sort keeps file order among equal addresses; unique then drops only adjacent
    // entries that match in both address and name.
    std::stable_sort(publics_.begin(), publics_.end(), byAddress);
    publics_.erase(std::unique(publics_.begin(), publics_.end(),
                               [](const Public& a, const Public& b) { return a.Address == b.Address && a.Name == b.Name; }),
                   publics_.end());
    // FindRecord needs lines_ sorted by address.
    std::stable_sort(lines_.begin(), lines_.end(), byAddress);
    valid_ = !segments_.empty();
}

// End is exclusive and clamped: an offset of 0xFFFFF000 with length 0x2000 would wrap to 0x1000
// without the 64-bit sum.
void TRVMapScanner::SegmentItem(TRVMapAddress address, uint32_t length, std::string_view, std::string_view unitName) {
    if (address.Segment != kCodeSegment) return;
    const uint64_t end = uint64_t{address.Offset} + length;
    segments_.push_back({address.Offset, static_cast<uint32_t>(std::min<uint64_t>(end, UINT32_MAX)), unitName});
}

// The by-name and by-value lists feed one table, which the constructor deduplicates.
void TRVMapScanner::AddPublic(TRVMapAddress address, std::string_view name) {
    if (address.Segment == kCodeSegment) publics_.push_back({address.Offset, name});
}

void TRVMapScanner::PublicsByNameItem(TRVMapAddress address, std::string_view name) {
    AddPublic(address, name);
}

void TRVMapScanner::PublicsByValueItem(TRVMapAddress address, std::string_view name) {
    AddPublic(address, name);
}

void TRVMapScanner::LineNumberUnitItem(std::string_view unitName, std::string_view sourceName) {
    lineUnits_.push_back({unitName, sourceName});
}

void TRVMapScanner::LineNumbersItem(uint32_t lineNumber, TRVMapAddress address) {
    // Section::LineNumbers is only entered after a header appended a unit, so size() - 1 indexes
    // that latest unit.
    if (address.Segment == kCodeSegment) lines_.push_back({address.Offset, lineNumber, lineUnits_.size() - 1});
}

// The floor rejects a line that belongs to a lower unit: with the unit starting at 0x2000 and only
// a line at 0x1FF0, looking up offset 0x2010 gives -1.
int TRVMapScanner::FindLine(uint32_t offset, uint32_t floor) const {
    const int line = FindRecord(std::span<const Line>(lines_), offset, [](const Line& l) { return l.Address; }, true);
    return line >= 0 && lines_[line].Address >= floor ? line : -1;
}

bool TRVMapScanner::GetLocation(uint32_t offset, TRVLocationInfo& info) const {
    // The search goes from the last segment backwards, so the later-listed one wins when segments
    // overlap.
    const auto unit = std::find_if(segments_.rbegin(), segments_.rend(),
                                   [&](const Segment& s) { return s.Start <= offset && offset < s.End; });
    if (unit == segments_.rend()) return false;
    info.UnitName = unit->UnitName;

    // This takes the nearest public at or below the offset with no size limit, so an offset past a
    // procedure's end still gets that procedure if it lies within the unit.
    const int procedure =
        FindRecord(std::span<const Public>(publics_), offset, [](const Public& p) { return p.Address; }, true);
    const bool hasProcedure = procedure >= 0 && publics_[procedure].Address >= unit->Start;
    if (hasProcedure) {
        info.ProcedureName = publics_[procedure].Name;
        info.OffsetFromProcStart = offset - publics_[procedure].Address;
    }
    const int line = FindLine(offset, unit->Start);
    if (line >= 0) {
        info.LineNumber = lines_[line].LineNumber;
        info.OffsetFromLineNumber = offset - lines_[line].Address;
        info.SourceName = lineUnits_[lines_[line].Unit].SourceName;
        const int firstLine = hasProcedure ? FindLine(publics_[procedure].Address, unit->Start) : -1;
        if (firstLine >= 0 && lines_[firstLine].LineNumber <= info.LineNumber) {
            info.LineNumberOffsetFromProcedureStart = info.LineNumber - lines_[firstLine].LineNumber;
        }
    }
    // A unit alone is enough for true; the fields not found keep whatever the caller had in info.
    return true;
}

}  // namespace crashreport
