#pragma once

#include "crashreport/debuginfo/EDebugLocation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {

// A "segment:offset" address of a map file.
struct TRVMapAddress {
    uint16_t Segment;
    uint32_t Offset;
};

// Reads a detailed linker map, section by section, and hands every entry to
// the virtual handlers. A section starts at the first line (trimmed) holding
// its keywords in order: "Start Length Name Class", "Detailed map of
// segments", "Address Publics by Name", "Address Publics by Value", or
// "Line numbers for <unit>(<source file>) ..."; entry lines start with a
// digit. Addresses read "0001:00401000"; a hexadecimal number may end in "H".
class TRVAbstractMapParser {
public:
    explicit TRVAbstractMapParser(std::string text) : text_(std::move(text)) {}
    virtual ~TRVAbstractMapParser() = default;

    // False when an entry line is damaged (a missing field, a bad number).
    bool Parse();

protected:
    // Names are views into the map text, which the parser keeps.
    virtual void ClassTableItem(TRVMapAddress address, uint32_t length, std::string_view name,
                                std::string_view className) = 0;
    virtual void SegmentItem(TRVMapAddress address, uint32_t length, std::string_view className,
                             std::string_view unitName) = 0;
    virtual void PublicsByNameItem(TRVMapAddress address, std::string_view name) = 0;
    virtual void PublicsByValueItem(TRVMapAddress address, std::string_view name) = 0;
    virtual void LineNumberUnitItem(std::string_view unitName, std::string_view sourceName) = 0;
    virtual void LineNumbersItem(uint32_t lineNumber, TRVMapAddress address) = 0;

private:
    enum class Section { None, ClassTable, Segments, PublicsByName, PublicsByValue, LineNumbers };

    bool ParseHeader(std::string_view line, Section& section);
    bool ParseEntry(std::string_view line, Section section);

    std::string text_;
};

// The tables of a map's code segment (segment 1), sorted by address, and the
// lookup of a code offset in them.
class TRVMapScanner : public TRVAbstractMapParser {
public:
    explicit TRVMapScanner(std::string text);

    // True when the map was read whole and names at least one unit.
    bool IsValid() const { return valid_; }
    // Unit, procedure and line of `offset` in the code section; false when
    // no unit holds it.
    bool GetLocation(uint32_t offset, TRVLocationInfo& info) const;

protected:
    void ClassTableItem(TRVMapAddress, uint32_t, std::string_view, std::string_view) override {}
    void SegmentItem(TRVMapAddress address, uint32_t length, std::string_view className,
                     std::string_view unitName) override;
    void PublicsByNameItem(TRVMapAddress address, std::string_view name) override;
    void PublicsByValueItem(TRVMapAddress address, std::string_view name) override;
    void LineNumberUnitItem(std::string_view unitName, std::string_view sourceName) override;
    void LineNumbersItem(uint32_t lineNumber, TRVMapAddress address) override;

private:
    struct Segment {
        uint32_t Start;
        uint32_t End;
        std::string_view UnitName;
    };
    struct Public {
        uint32_t Address;
        std::string_view Name;
    };
    struct LineUnit {
        std::string_view UnitName;
        std::string_view SourceName;
    };
    struct Line {
        uint32_t Address;
        uint32_t LineNumber;
        size_t Unit;  // into lineUnits_
    };

    void AddPublic(TRVMapAddress address, std::string_view name);
    // The last line at or below `offset` and not below `floor`; -1 when none.
    int FindLine(uint32_t offset, uint32_t floor) const;

    std::vector<Segment> segments_;
    std::vector<Public> publics_;
    std::vector<LineUnit> lineUnits_;
    std::vector<Line> lines_;
    bool valid_ = false;
};

}  // namespace crashreport
