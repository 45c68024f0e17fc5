#pragma once

#include "crashreport/codecs/EEncrypt.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>

// The packed debug data of a module's RVDATA: which unit, procedure and line
// a code offset belongs to. Layout (little-endian):
//
//   (formats 405..499: u32 length of a leading block, skipped)
//   u32 unit count; per unit: name record, u32 code start offset, u32 code
//   size, u32 first line, u32 byte length of the line records, the records.
//
// A line record starts with a byte B. B bit 0 clear: line step (B >> 6) + 1,
// code step ((B >> 1) & 31) + 1. Bit 0 set, bit 1 clear: a procedure starts,
// line step (B >> 5) + 1, code step ((B >> 2) & 7) + 1. Bits 0 and 1 set:
// bit 2 says whether a procedure starts; bit 3 clear: a u16 W (B its low
// byte), line step (W >> 11) + 1, code step ((W >> 4) & 127) + 1; bit 3 set:
// a u32 D, line step ((D >> 4) & 0xFFFF) + 1, code step (D >> 20) + 1, or 0
// when D >> 20 is 0xFFF, unless D >> 4 is 0x0FFEFFFE (format 423 on): then
// u16 X and u16 Y follow, line step X + 1, code step Y + 1. Line steps add
// as signed 16-bit values. The code passed over by a record keeps the line
// and procedure it had before the record; a procedure named after a record
// starts at the record's new offset and line. After the last record the
// last line runs to the unit's end.
//
// A name record is a length byte and that many bytes; from format 502 a
// length of 128 or more means length - 128 bytes and a second record, the two
// joined by ".". From format 500 the bytes are enciphered (TEA-CBC under the
// module's password); below, XORed with kOldNameMask. A unit name that is a
// bare name (no ".", no folder) gets ".pas" appended; our build step names
// units by their source paths, which keep their own extensions (or none,
// as the C++ library's headers).
namespace crashreport {

inline constexpr uint8_t kOldNameMask = 0x5A;

struct TRVDebugLocation {
    std::string UnitName;
    std::string ClassName;
    std::string ProcedureName;
    uint32_t Line = 0;
    uint32_t ProcedureFirstLine = 0;  // 0 when no procedure holds the offset
    uint32_t ProcedureOffset = 0;     // code offset where the procedure starts
};

// One line's code: [Start, End) in code offsets.
struct TRVDebugLine {
    const TRVDebugLocation& Location;
    uint32_t Start;
    uint32_t End;
};

class TRVDebugData {
public:
    // `cipher` deciphers the names; nullptr when the module's password was
    // refused: names then read "?" and the Base64 of their enciphered bytes,
    // and unit names get "p" as their second character.
    TRVDebugData(std::span<const uint8_t> data, uint16_t format, const TTEACipher* cipher)
        : data_(data), format_(format), cipher_(cipher) {}

    // The location of code offset `offset` (address - module base - 0x1000);
    // false when no unit holds it or the data is damaged there.
    bool Locate(uint32_t offset, TRVDebugLocation& location) const;

    // Every line's code range in the order stored; false when the data is
    // damaged (the lines before the damage have been given).
    bool ForEachLine(const std::function<void(const TRVDebugLine&)>& visit) const;

private:
    bool Walk(const uint32_t* offset, TRVDebugLocation* found,
              const std::function<void(const TRVDebugLine&)>* visit) const;

    std::span<const uint8_t> data_;
    uint16_t format_;
    const TTEACipher* cipher_;
};

}  // namespace crashreport
