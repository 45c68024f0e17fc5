#pragma once

#include "crashreport/debuginfo/EDebugLocation.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace crashreport {

// Binary debug data (a "JCLDEBUG" resource or section, or a ".jdbg" file).
// Header, packed: "JDBG", version byte 1, then u32 offsets from the start of
// the data of the units table, the module-names table, the procedure-names
// pool, the symbols table, the line-numbers table and the word pool, a u32
// checksum and a checksum-present byte.
//
// Tables hold 7-bit variable-length numbers (least significant group first,
// 0x80 set in every byte but the last); 0x7FFFFFFF where an entry would
// start ends a table. Each number is a difference added (modulo 2^32) to the
// running value of its column:
//   units         {code offset, unit name in the word pool}
//   module names  {code offset, source file name in the word pool}
//   symbols       {code offset, qualifier name, name} in the procedure pool
//                 (the procedure is "<qualifier>.<name>", or the name alone
//                 when the qualifier is empty)
//   line numbers  {code offset, line number}
// A name starting with byte 1 is plain text whose bytes are XOR 0xAA (0xAA
// itself stays) up to a zero byte; otherwise it is packed, four 6-bit codes
// in three bytes, least significant bits first, after a first byte 2 that
// stands for a leading "@": 0 ends the name, 1-10 "0"-"9", 11-36 "A"-"Z",
// 37-62 "a"-"z", 63 "_". Names have at most 255 characters. No two tables
// or pools may start at one offset, and a table ends before the next part.
class TRVBinDebugScanner {
public:
    explicit TRVBinDebugScanner(std::vector<std::byte> data);

    // The header and checksum are right and every table reads whole.
    bool IsValid() const { return valid_; }
    // Unit, procedure and line of `offset` in the code section; false when
    // no unit holds it.
    bool GetLocation(uint32_t offset, TRVLocationInfo& info) const;

    // The name at `offset` of a pool starting at `pool`; empty when it runs
    // past the data.
    std::string DecodeName(uint32_t pool, uint32_t offset) const;

private:
    struct Entry {
        uint32_t Address;
        uint32_t Value;
        uint32_t SecondValue;  // symbols only: the name after the qualifier
    };

    // The table at `offset`, which must end before `end`.
    bool ReadTable(uint32_t offset, size_t end, int columns, std::vector<Entry>& entries) const;
    bool ChecksumMatches(uint32_t stored) const;

    std::vector<std::byte> data_;
    uint32_t procedureNames_ = 0;
    uint32_t words_ = 0;
    std::vector<Entry> units_;
    std::vector<Entry> sources_;
    std::vector<Entry> symbols_;
    std::vector<Entry> lines_;
    bool valid_ = false;
};

}  // namespace crashreport
