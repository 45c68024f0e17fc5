/*
 * Parses binary debug data into four address-sorted tables at construction and answers location
 * queries from them. The constructor checks the header, the checksum and the layout of the parts,
 * then ReadTable expands each table's delta-coded columns into running values. GetLocation
 * searches the tables for a code offset, and DecodeName turns pool offsets into names. Each
 * failure in the constructor leaves valid_ false and the tables empty.
 */
#include "crashreport/debuginfo/EDebugBinary.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/debuginfo/EDebugSearch.h"
#include "framework/ByteReader.h"

#include <algorithm>
#include <new>

namespace crashreport {
namespace {

constexpr uint32_t kEndOfTable = 0x7FFFFFFF;
constexpr size_t kChecksumOffset = 29;
constexpr size_t kMaxNameLength = 255;

// A 7-bit variable-length number of at most 32 bits.
bool ReadNumber(framework::ByteReader& reader, uint32_t& value) {
    value = 0;
    // At most five bytes: 0x85 0x01 gives 5 + (1 << 7) = 133. The fifth byte may add only 4 bits,
    // so the value stays within 32 bits, and a fifth byte still marked 0x80 fails.
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t byte = reader.u8();
        if (!reader.ok() || (shift == 28 && byte > 0x0F)) return false;
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

char PackedCharacter(uint32_t code) {
    // Code 1 gives '0', 11 gives 'A' and 37 gives 'a'; DecodeName stops at code 0 before calling
    // this.
    if (code <= 10) return static_cast<char>('0' + code - 1);
    if (code <= 36) return static_cast<char>('A' + code - 11);
    if (code <= 62) return static_cast<char>('a' + code - 37);
    return '_';
}

}  // namespace

TRVBinDebugScanner::TRVBinDebugScanner(std::vector<std::byte> data) : data_(std::move(data)) {
    framework::ByteReader header(data_);
    const std::string signature = header.text(4);
    const uint8_t version = header.u8();
    const uint32_t units = header.u32(), moduleNames = header.u32();
    procedureNames_ = header.u32();
    const uint32_t symbols = header.u32(), lineNumbers = header.u32();
    words_ = header.u32();
    const uint32_t checksum = header.u32();
    const bool checksumPresent = header.u8() != 0;
    // The header takes 34 bytes: the 4-byte signature, the version byte, six u32 offsets, the u32
    // checksum and the flag byte.
    if (!header.ok() || signature != "JDBG" || version != 1) return;
    if (checksumPresent && !ChecksumMatches(checksum)) return;
    // Tables and pools lie apart and inside the data: each table may run
    // only up to the next part that starts after it, so no byte is expanded
    // twice and the entries never outnumber the bytes that hold them.
    std::vector<uint32_t> starts = {units, moduleNames, procedureNames_, symbols, lineNumbers, words_};
    // Sorting lets each part's end be found as the next greater start; the two pools count as
    // boundaries, though they are not read as tables.
    std::sort(starts.begin(), starts.end());
    if (starts.back() >= data_.size()) return;
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end()) return;
    const auto limit = [&](uint32_t start) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), start);
        // With starts 40, 100 and 300 in 500 bytes, the table at 100 may run to 300 and the one at
        // 300 to 500.
        return next == starts.end() ? data_.size() : size_t{*next};
    };
    try {
        valid_ = ReadTable(units, limit(units), 2, units_) && ReadTable(moduleNames, limit(moduleNames), 2, sources_) &&
                 ReadTable(symbols, limit(symbols), 3, symbols_) && ReadTable(lineNumbers, limit(lineNumbers), 2, lines_);
    } catch (const std::bad_alloc&) {
        // Data too large for the memory left counts as none: a report
        // without these names is better than none.
        valid_ = false;
    }
    if (!valid_) units_ = sources_ = symbols_ = lines_ = {};
}

bool TRVBinDebugScanner::ChecksumMatches(uint32_t stored) const {
    uint32_t sum = 0;
    for (size_t i = 0; i < data_.size(); ++i) {
        // Bytes 29 to 32, right after the six offsets, hold the stored checksum itself and are
        // left out of the sum.
        if (i >= kChecksumOffset && i < kChecksumOffset + 4) continue;
        // Shifting each byte by its position modulo 4 sums the data as little-endian 32-bit words,
        // modulo 2^32.
        sum += static_cast<uint32_t>(data_[i]) << (8 * (i % 4));
    }
    return sum == stored;
}

bool TRVBinDebugScanner::ReadTable(uint32_t offset, size_t end, int columns, std::vector<Entry>& entries) const {
    if (offset >= end) return false;
    const std::span<const std::byte> table = std::span<const std::byte>(data_).subspan(offset, end - offset);
    // The entries are counted first, so that exactly their room is taken.
    size_t count = 0;
    framework::ByteReader reader(table);
    for (;; ++count) {
        uint32_t number;
        if (!ReadNumber(reader, number)) return false;
        if (number == kEndOfTable) break;
        for (int column = 1; column < columns; ++column) {
            if (!ReadNumber(reader, number)) return false;
        }
    }
    entries.reserve(count);
    // The second pass reads the same bytes the first pass checked, so its reads cannot fail and
    // their results are not tested.
    reader = framework::ByteReader(table);
    Entry running{0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        uint32_t delta;
        ReadNumber(reader, delta);
        // Running sums wrap modulo 2^32: addresses stored as deltas 0x10, then 0x05, become 0x10
        // and 0x15.
        running.Address += delta;
        ReadNumber(reader, delta);
        running.Value += delta;
        if (columns == 3) {
            ReadNumber(reader, delta);
            running.SecondValue += delta;
        }
        entries.push_back(running);
    }
    // A stable sort keeps entries with equal addresses in file order for the search.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Address < b.Address; });
    return true;
}

std::string TRVBinDebugScanner::DecodeName(uint32_t pool, uint32_t offset) const {
    const auto byteAt = [&](uint64_t at) { return static_cast<uint8_t>(data_[static_cast<size_t>(at)]); };
    // Summed in 64 bits, so that a large pool start plus offset cannot wrap to a small index.
    uint64_t at = uint64_t{pool} + offset;
    if (at >= data_.size()) return {};
    std::string name;
    if (byteAt(at) == 1) {
        for (++at; at < data_.size() && name.size() < kMaxNameLength; ++at) {
            const uint8_t stored = byteAt(at);
            if (stored == 0) break;
            name += static_cast<char>(stored == 0xAA ? stored : stored ^ 0xAA);
        }
        // A name cut at 255 characters needs no closing zero; a shorter one that reaches the end
        // of the data does.
        if (name.size() < kMaxNameLength && at >= data_.size()) return {};  // no zero before the end
        // Names reach report lines: a control character in one becomes a
        // blank.
        return RemoveControlChars(name);
    }
    if (byteAt(at) == 2) {
        name = "@";
        ++at;
    }
    for (; at + 3 <= data_.size(); at += 3) {
        // Three bytes give 24 bits, read as four 6-bit codes from the low end: 0x0B 0x00 0x00
        // decodes as 11, then 0, giving "A".
        const uint32_t codes = byteAt(at) | byteAt(at + 1) << 8 | byteAt(at + 2) << 16;
        for (int i = 0; i < 4; ++i) {
            const uint32_t code = codes >> (6 * i) & 0x3F;
            if (code == 0 || name.size() == kMaxNameLength) return name;
            name += PackedCharacter(code);
        }
    }
    return {};
}

bool TRVBinDebugScanner::GetLocation(uint32_t offset, TRVLocationInfo& info) const {
    const auto find = [&](const std::vector<Entry>& table, uint32_t at) {
        return FindRecord(std::span<const Entry>(table), at, [](const Entry& e) { return e.Address; }, true);
    };
    const int unit = find(units_, offset);
    if (unit < 0) return false;
    info.UnitName = DecodeName(words_, units_[unit].Value);
    const int source = find(sources_, offset);
    if (source >= 0) info.SourceName = DecodeName(words_, sources_[source].Value);

    uint32_t lineFloor = units_[unit].Address;
    const int symbol = find(symbols_, offset);
    // A symbol that starts before the unit belongs to an earlier unit and is not reported.
    const bool hasProcedure = symbol >= 0 && symbols_[symbol].Address >= units_[unit].Address;
    if (hasProcedure) {
        const std::string qualifier = DecodeName(procedureNames_, symbols_[symbol].Value);
        const std::string name = DecodeName(procedureNames_, symbols_[symbol].SecondValue);
        info.ProcedureName = qualifier.empty() ? name : qualifier + "." + name;
        info.OffsetFromProcStart = offset - symbols_[symbol].Address;
        lineFloor = symbols_[symbol].Address;
    }
    const int line = find(lines_, offset);
    // A line entry that starts before the procedure (or, without one, the unit) belongs to other
    // code and is ignored.
    if (line >= 0 && lines_[line].Address >= lineFloor) {
        info.LineNumber = lines_[line].Value;
        info.OffsetFromLineNumber = offset - lines_[line].Address;
        const int first = hasProcedure ? find(lines_, symbols_[symbol].Address) : -1;
        // The line count from the procedure's first line: a first line of 40 and a current line of
        // 43 give 3; it is skipped when the first line is greater.
        if (first >= 0 && lines_[first].Address >= lineFloor && lines_[first].Value <= info.LineNumber) {
            info.LineNumberOffsetFromProcedureStart = info.LineNumber - lines_[first].Value;
        }
    }
    // True whenever a unit was found, even with no procedure or line.
    return true;
}

}  // namespace crashreport
