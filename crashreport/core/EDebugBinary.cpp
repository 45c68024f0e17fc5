/*
 * Reads a binary debug-information image and maps a code offset to its unit, source file,
 * procedure and line. The constructor checks the header, the optional checksum and the two
 * name-pool offsets, then decodes four delta-encoded tables sorted by address; valid_ is set only
 * when all four read. GetLocation searches those tables through FindRecord and turns stored name
 * offsets into text with DecodeName.
 */
#include "crashreport/core/EDebugBinary.h"

#include "crashreport/core/EDebugSearch.h"
#include "framework/ByteReader.h"

#include <algorithm>

namespace crashreport {
namespace {

// An address delta with this value ends a table instead of adding to it.
constexpr uint32_t kEndOfTable = 0x7FFFFFFF;
// The checksum field's own four bytes sit here: signature 4, version 1 and six 32-bit fields
// before it make 4 + 1 + 24 = 29.
constexpr size_t kChecksumOffset = 29;
constexpr size_t kMaxNameLength = 255;

// A 7-bit variable-length number of at most 32 bits.
bool ReadNumber(framework::ByteReader& reader, uint32_t& value) {
    value = 0;
    // Seven bits per byte, lowest group first, a set top bit meaning more follow; the fifth byte
    // may carry only the top four bits. So 0x96 0x01 gives 0x16 + (1 << 7) = 150, and a fifth byte
    // above 0x0F fails.
    for (int shift = 0; shift < 35; shift += 7) {
        const uint8_t byte = reader.u8();
        if (!reader.ok() || (shift == 28 && byte > 0x0F)) return false;
        value |= static_cast<uint32_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

char PackedCharacter(uint32_t code) {
    // Codes 1 to 10 give digits, 11 to 36 upper-case and 37 to 62 lower-case letters, anything
    // else '_'.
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
    if (!header.ok() || signature != "JDBG" || version != 1) return;
    if (checksumPresent && !ChecksumMatches(checksum)) return;
    if (procedureNames_ >= data_.size() || words_ >= data_.size()) return;
    valid_ = ReadTable(units, 2, units_) && ReadTable(moduleNames, 2, sources_) && ReadTable(symbols, 3, symbols_) &&
             ReadTable(lineNumbers, 2, lines_);
}

bool TRVBinDebugScanner::ChecksumMatches(uint32_t stored) const {
    uint32_t sum = 0;
    for (size_t i = 0; i < data_.size(); ++i) {
        if (i >= kChecksumOffset && i < kChecksumOffset + 4) continue;
        // Each byte is added at its place in a little-endian 32-bit word, wrapping modulo 2^32:
        // bytes 01 02 at positions 0 and 1 add 0x0201.
        sum += static_cast<uint32_t>(data_[i]) << (8 * (i % 4));
    }
    return sum == stored;
}

bool TRVBinDebugScanner::ReadTable(uint32_t offset, int columns, std::vector<Entry>& entries) const {
    if (offset >= data_.size()) return false;
    framework::ByteReader reader(data_);
    reader.seek(offset);
    // Every column is stored as a delta from the previous entry, so running sums rebuild the
    // values: deltas (0x10, 5) then (0x20, 2) give entries (0x10, 5) and (0x30, 7).
    Entry running{0, 0, 0};
    for (;;) {
        uint32_t delta;
        if (!ReadNumber(reader, delta)) return false;
        if (delta == kEndOfTable) break;
        running.Address += delta;
        if (!ReadNumber(reader, delta)) return false;
        running.Value += delta;
        if (columns == 3) {
            if (!ReadNumber(reader, delta)) return false;
            running.SecondValue += delta;
        }
        entries.push_back(running);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.Address < b.Address; });
    return true;
}

std::string TRVBinDebugScanner::DecodeName(uint32_t pool, uint32_t offset) const {
    const auto byteAt = [&](uint64_t at) { return static_cast<uint8_t>(data_[static_cast<size_t>(at)]); };
    // Summed in 64 bits so that a large pool plus offset cannot wrap back into range.
    uint64_t at = uint64_t{pool} + offset;
    if (at >= data_.size()) return {};
    std::string name;
    // Marker 1 stores bytes masked with 0xAA (0xAA itself unmasked), ending at 0. A name reaching
    // 255 characters is returned cut there, and one that runs off the data unterminated gives ''.
    if (byteAt(at) == 1) {
        for (++at; at < data_.size() && name.size() < kMaxNameLength; ++at) {
            const uint8_t stored = byteAt(at);
            if (stored == 0) return name;
            name += static_cast<char>(stored == 0xAA ? stored : stored ^ 0xAA);
        }
        return name.size() == kMaxNameLength ? name : std::string();
    }
    if (byteAt(at) == 2) {
        name = "@";
        ++at;
    }
    // Otherwise three bytes hold four 6-bit codes, lowest first, and code 0 ends the name, so
    // bytes 0B 00 00 give "A". Marker 2 first adds "@", which counts toward the cap; running out
    // of whole triples gives ''.
    for (; at + 3 <= data_.size(); at += 3) {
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
    // A symbol below the unit's start belongs to an earlier unit and is not used.
    const bool hasProcedure = symbol >= 0 && symbols_[symbol].Address >= units_[unit].Address;
    if (hasProcedure) {
        const std::string qualifier = DecodeName(procedureNames_, symbols_[symbol].Value);
        const std::string name = DecodeName(procedureNames_, symbols_[symbol].SecondValue);
        info.ProcedureName = qualifier.empty() ? name : qualifier + "." + name;
        info.OffsetFromProcStart = offset - symbols_[symbol].Address;
        lineFloor = symbols_[symbol].Address;
    }
    const int line = find(lines_, offset);
    // Line entries below the procedure's start, or the unit's when there is no procedure, are
    // ignored.
    if (line >= 0 && lines_[line].Address >= lineFloor) {
        info.LineNumber = lines_[line].Value;
        info.OffsetFromLineNumber = offset - lines_[line].Address;
        const int first = hasProcedure ? find(lines_, symbols_[symbol].Address) : -1;
        if (first >= 0 && lines_[first].Address >= lineFloor && lines_[first].Value <= info.LineNumber) {
            info.LineNumberOffsetFromProcedureStart = info.LineNumber - lines_[first].Value;
        }
    }
    return true;
}

}  // namespace crashreport
