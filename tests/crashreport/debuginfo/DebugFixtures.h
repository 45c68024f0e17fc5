/*
 * Each TD32 subsection comes from its own builder and is listed with its type and module by
 * FixtureSubsections. BuildTD32 then lays the subsections out after the signature and appends a
 * directory of offsets and sizes. BuildBinaryData keeps names in two pools and writes delta-coded
 * tables through Number. It patches each section's start into the header and can fill in a
 * byte-sum checksum. The returned offsets let tests damage the unit, line or word sections.
 */
#pragma once

// Hand-made debug data for the reader tests: a detailed map, TD32 data and
// binary debug data describing the same two units (System at code offset 0,
// Unit1 at 0x1000), built piece by piece so that tests can damage any piece.

#include "tests/crashreport/debuginfo/DebugFixtureWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace crashreport::fixtures {

// A detailed map of two units with code, a third without publics, and data.
inline constexpr const char* kFixtureMap = R"( Start         Length     Name                   Class
 0001:00401000 00002000H .text                   CODE
 0002:00403000 00000400H .data                   DATA

Detailed map of segments

 0001:00000000 00001000 C=CODE     S=.text    G=(none)   M=System   ACBP=A9
 0001:00001000 00000800 C=CODE     S=.text    G=(none)   M=Unit1    ACBP=A9
 0001:00001800 00000100 C=CODE     S=.text    G=(none)   M=Unit2    ACBP=A9
 0002:00000000 00000100 C=DATA     S=.data    G=DGROUP   M=System   ACBP=A9

  Address         Publics by Name

 0001:00000010       System.Move
 0001:00001000       Unit1.TForm1.Button1Click
 0002:00000004       System.Data1

  Address         Publics by Value

 0001:00000010       System.Move
 0001:00000100       System.TObject.Free
 0001:00001000       Unit1.TForm1.Button1Click
 0001:00001200       Unit1.Helper
 0002:00000004       System.Data1

Line numbers for System(System.pas) segment .text

   100 0001:00000010   101 0001:00000018   102 0001:00000030
   200 0001:00000100   201 0001:00000110

Line numbers for Unit1(Unit1.pas) segment .text

    30 0001:00001000    31 0001:00001008    35 0001:00001020
    50 0001:00001200    51 0001:00001210

Bound resource files

Program entry point at 0001:00001500
)";


// TD32 data.

struct Subsection {
    // type and module go into the directory entry; module 0 is used for the names and 1 or 2 for
    // the two units.
    uint16_t type;
    uint16_t module;
    std::vector<uint8_t> bytes;
};

// A u32 count, then each name as a length byte, its characters and a 0. The length byte limits a
// name to 255 characters.
inline std::vector<uint8_t> NamesSubsection(const std::vector<std::string>& names) {
    FixtureWriter w;
    w.u32(static_cast<uint32_t>(names.size()));
    for (const std::string& name : names) w.u8(static_cast<uint8_t>(name.size())).text(name).u8(0);
    return w.bytes();
}

inline std::vector<uint8_t> ModuleSubsection(uint32_t nameIndex) {
    FixtureWriter w;
    w.u16(0).u16(0).u16(1).u16(0).u32(nameIndex).u32(0).u32(0).u32(0).u32(0);
    w.u16(1).u16(0).u32(0).u32(0x1000);  // one segment
    return w.bytes();
}

// The length counts the type word but not itself, so a 4-byte body gives 6.
inline std::vector<uint8_t> Record(uint16_t type, const std::vector<uint8_t>& body) {
    FixtureWriter w;
    w.u16(static_cast<uint16_t>(body.size() + 2)).u16(type).append(body);
    return w.bytes();
}

// segment defaults to 1, the code segment of the map; a 2 puts the procedure in the data segment.
inline std::vector<uint8_t> Procedure(uint32_t offset, uint32_t size, uint32_t nameIndex, uint16_t segment = 1) {
    FixtureWriter w;
    w.u32(0).u32(0).u32(0).u32(size).u32(0).u32(size).u32(offset).u16(segment).u16(0).u32(0).u32(nameIndex);
    return w.bytes();
}

inline std::vector<uint8_t> SymbolsSubsection(const std::vector<std::vector<uint8_t>>& records) {
    FixtureWriter w;
    w.u32(1);
    // The records follow the leading u32 back to back, with no padding.
    for (const auto& record : records) w.append(record);
    return w.bytes();
}

struct LineBlock {
    uint16_t segment;
    uint32_t start, end;
    std::vector<std::pair<uint32_t, uint16_t>> lines;  // code offset, line
};

// One source file with its line blocks.
inline std::vector<uint8_t> SourceModuleSubsection(uint32_t nameIndex, const std::vector<LineBlock>& blocks) {
    // The header is 20 bytes, so the file table starts at 20. That table holds a u16 count and
    // pad, 12 bytes per block and the name index. With Unit1's two blocks it takes 32 bytes, so
    // the first block starts at 52.
    const uint32_t header = 2 + 2 + 4 + 8 + 2 + 2;  // one file, one segment range, padded
    const uint32_t file = header;
    const uint32_t fileSize = 4 + static_cast<uint32_t>(blocks.size()) * 12 + 4;
    FixtureWriter w;
    w.u16(1).u16(1).u32(file).u32(0).u32(0xFFFF).u16(1).u16(0);
    w.u16(static_cast<uint16_t>(blocks.size())).u16(0);
    // Block offsets are worked out before any block is written, since the table comes first. Each
    // block takes 4 bytes plus 6 per line: Unit1's five-line block runs from 52 to 86.
    uint32_t blockAt = file + fileSize;
    for (const LineBlock& block : blocks) {
        w.u32(blockAt);
        blockAt += 4 + static_cast<uint32_t>(block.lines.size()) * 6;
    }
    for (const LineBlock& block : blocks) w.u32(block.start).u32(block.end);
    w.u32(nameIndex);
    for (const LineBlock& block : blocks) {
        w.u16(block.segment).u16(static_cast<uint16_t>(block.lines.size()));
        // All code offsets of a block come first, then all its line numbers, in the same order.
        for (const auto& line : block.lines) w.u32(line.first);
        for (const auto& line : block.lines) w.u16(line.second);
    }
    return w.bytes();
}

// Signature, the subsections, then the directory.
inline std::vector<uint8_t> BuildTD32(const std::vector<Subsection>& subsections) {
    FixtureWriter w;
    // The u32 after the signature later receives the directory's offset, once every subsection is
    // written.
    w.text("FB09").u32(0);
    std::vector<uint32_t> offsets;
    for (const Subsection& s : subsections) {
        offsets.push_back(static_cast<uint32_t>(w.size()));
        w.append(s.bytes);
    }
    w.patch32(4, static_cast<uint32_t>(w.size()));
    // Each entry takes 2+2+4+4 bytes, matching the 12 written here: type, module, offset and size.
    w.u16(16).u16(12).u32(static_cast<uint32_t>(subsections.size())).u32(0).u32(0);
    for (size_t i = 0; i < subsections.size(); ++i) {
        w.u16(subsections[i].type).u16(subsections[i].module).u32(offsets[i]);
        w.u32(static_cast<uint32_t>(subsections[i].bytes.size()));
    }
    return w.bytes();
}

// Name indices follow the order of the names in FixtureSubsections, starting at 1.
enum : uint32_t {
    kSystem = 1, kUnit1, kFree, kButton1Click, kSystemPas, kUnit1Pas, kHelper, kCounter, kTForm1
};

inline std::vector<Subsection> FixtureSubsections() {
    return {
        {0x130, 0, NamesSubsection({"System", "Unit1", "@System@TObject@Free$qqrv",
                                    "@Unit1@TForm1@Button1Click$qqrp14System@TObject", "System.pas",
                                    "C:\\src\\Unit1.pas", "Helper", "GlobalCounter", "TForm1"})},
        {0x120, 1, ModuleSubsection(kSystem)},
        {0x120, 2, ModuleSubsection(kUnit1)},
        {0x125, 1,
         SymbolsSubsection({
             Record(0x205, Procedure(0x100, 0x40, kFree)),
             Record(0x202, FixtureWriter().u32(4).u16(2).u16(0).u32(0).u32(kCounter).bytes()),
             Record(0x0003, FixtureWriter().u32(0).u32(kCounter).u16(7).bytes()),
             Record(0x0400, {1, 2, 3, 4}),  // a type without a symbol class
         })},
        {0x125, 2,
         SymbolsSubsection({
             Record(0x205, Procedure(0x1000, 0x80, kButton1Click)),
             Record(0x204, Procedure(0x1200, 0x20, kHelper)),
             Record(0x204, Procedure(0x10, 0x20, kHelper, 2)),  // data segment: not code
             Record(0x0004, FixtureWriter().u32(0).u16(0).u32(kTForm1).bytes()),
             Record(0x0209, FixtureWriter().u32(0x1010).u16(1).u16(0).u32(kHelper).bytes()),
         })},
        {0x127, 1, SourceModuleSubsection(kSystemPas, {{1, 0, 0xFFF, {{0x100, 200}, {0x110, 201}, {0x130, 203}}}})},
        {0x127, 2,
         SourceModuleSubsection(kUnit1Pas, {{1, 0x1000, 0x17FF,
                                             {{0x1000, 30}, {0x1008, 31}, {0x1020, 35}, {0x1200, 50}, {0x1210, 51}}},
                                            {2, 0, 0xFF, {{0x10, 99}}}})},
    };
}

// Binary debug data.

inline void Number(FixtureWriter& w, uint32_t value) {
    // Seven bits per byte, lowest group first, with the high bit set on every byte but the last:
    // 300 is written 0xAC, 0x02.
    while (value >= 0x80) {
        w.u8(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    w.u8(static_cast<uint8_t>(value));
}

// Plain names: byte 1, then the characters XOR 0xAA (0xAA kept), then 0.
inline std::vector<uint8_t> PlainName(const std::string& name) {
    FixtureWriter w;
    w.u8(1);
    for (unsigned char c : name) w.u8(c == 0xAA ? c : static_cast<uint8_t>(c ^ 0xAA));
    return w.u8(0).bytes();
}

// Packed names: 6-bit codes, four in three bytes; a leading "@" is byte 2.
inline std::vector<uint8_t> PackedName(std::string name) {
    FixtureWriter w;
    if (!name.empty() && name[0] == '@') {
        w.u8(2);
        name.erase(0, 1);
    }
    std::vector<uint32_t> codes;
    for (char c : name) {
        // Digits map to 1-10, upper case to 11-36 and lower case to 37-62. Any other character
        // becomes 63, and 0 is left to end the name.
        if (c >= '0' && c <= '9') codes.push_back(c - '0' + 1);
        else if (c >= 'A' && c <= 'Z') codes.push_back(c - 'A' + 11);
        else if (c >= 'a' && c <= 'z') codes.push_back(c - 'a' + 37);
        else codes.push_back(63);
    }
    // The 0 ends the name, then zeros pad to a multiple of four. "Free" has 4 codes plus the end,
    // padded to 8 codes in 6 bytes.
    codes.push_back(0);
    while (codes.size() % 4) codes.push_back(0);
    for (size_t i = 0; i < codes.size(); i += 4) {
        // Four 6-bit codes fill 24 bits with the first code lowest, written low byte first.
        const uint32_t packed = codes[i] | codes[i + 1] << 6 | codes[i + 2] << 12 | codes[i + 3] << 18;
        w.u8(static_cast<uint8_t>(packed)).u8(static_cast<uint8_t>(packed >> 8)).u8(static_cast<uint8_t>(packed >> 16));
    }
    return w.bytes();
}

// A name pool starting with an empty name; offsets of each added name.
class Pool {
public:
    // The leading 0 puts the empty name at offset 0. Helper's and Late's rows use that 0 for their
    // class name.
    Pool() { writer_.u8(0); }
    uint32_t Add(const std::vector<uint8_t>& encoded) {
        const auto at = static_cast<uint32_t>(writer_.size());
        writer_.append(encoded);
        return at;
    }
    const std::vector<uint8_t>& bytes() const { return writer_.bytes(); }

private:
    FixtureWriter writer_;
};

struct Row {
    std::vector<uint32_t> columns;  // code offset, then values
};

inline void Table(FixtureWriter& w, const std::vector<Row>& rows) {
    // Each column is stored as its difference from the same column of the row before, starting
    // from 0. Only three running values exist, so a row holds at most three columns. A column that
    // falls, such as the class going back to 0, wraps in uint32 and takes five bytes. The
    // 0x7FFFFFFF after the last row ends the table.
    std::vector<uint32_t> running(3, 0);
    for (const Row& row : rows) {
        for (size_t i = 0; i < row.columns.size(); ++i) {
            Number(w, row.columns[i] - running[i]);
            running[i] = row.columns[i];
        }
    }
    Number(w, 0x7FFFFFFF);
}

// 4 signature bytes, a version byte, six u32 offsets, the u32 checksum and a flag byte make 34.
// The checksum word follows the offsets, at 4 + 1 + 24 = 29.
inline constexpr size_t kHeaderSize = 34;
inline constexpr size_t kChecksumAt = 29;

struct BinaryFixture {
    std::vector<uint8_t> bytes;
    // Starts of the unit, line and word sections, so tests can damage each one.
    size_t unitsAt, linesAt, wordsAt;
};

inline BinaryFixture BuildBinaryData(bool withChecksum = true) {
    Pool words, procedures;
    const uint32_t system = words.Add(PackedName("System")), unit1 = words.Add(PackedName("Unit1"));
    const uint32_t systemPas = words.Add(PlainName("System.pas")), unit1Pas = words.Add(PlainName("Unit1.pas"));
    const uint32_t tObject = procedures.Add(PackedName("TObject")), free = procedures.Add(PackedName("Free"));
    const uint32_t tForm1 = procedures.Add(PackedName("TForm1"));
    const uint32_t click = procedures.Add(PackedName("Button1Click"));
    const uint32_t helper = procedures.Add(PackedName("@Helper_2"));
    const uint32_t late = procedures.Add(PlainName("Late\xAA"));

    FixtureWriter w;
    // The six offsets sit at 5, 9, 13, 17, 21 and 25, in the order units, source names, procedure
    // pool, procedures, lines and words.
    w.text("JDBG").u8(1);
    for (int i = 0; i < 6; ++i) w.u32(0);
    w.u32(0).u8(withChecksum ? 1 : 0);
    BinaryFixture fixture;
    fixture.unitsAt = w.size();
    // Each patch records where the section written next begins.
    w.patch32(5, static_cast<uint32_t>(w.size()));
    Table(w, {{{0x10, system}}, {{0x1000, unit1}}});
    w.patch32(9, static_cast<uint32_t>(w.size()));
    Table(w, {{{0x10, systemPas}}, {{0x1000, unit1Pas}}});
    w.patch32(13, static_cast<uint32_t>(w.size()));
    w.append(procedures.bytes());
    w.patch32(17, static_cast<uint32_t>(w.size()));
    // Helper's name begins with "@", so it is stored with the leading byte 2. Late's name holds
    // 0xAA, which PlainName leaves as it is.
    Table(w, {{{0x100, tObject, free}}, {{0x1000, tForm1, click}}, {{0x1200, 0, helper}}, {{0x1300, 0, late}}});
    fixture.linesAt = w.size();
    w.patch32(21, static_cast<uint32_t>(w.size()));
    Table(w, {{{0x100, 200}}, {{0x110, 201}}, {{0x1000, 30}}, {{0x1008, 31}}, {{0x1020, 35}}, {{0x1200, 50}},
              {{0x1210, 51}}});
    fixture.wordsAt = w.size();
    w.patch32(25, static_cast<uint32_t>(w.size()));
    w.append(words.bytes());
    fixture.bytes = w.bytes();
    if (withChecksum) {
        uint32_t sum = 0;
        // Adds the image as little-endian u32 words, modulo 2^32, while the checksum field is
        // still 0. A last partial word counts with its missing bytes taken as 0.
        for (size_t i = 0; i < fixture.bytes.size(); ++i) sum += uint32_t{fixture.bytes[i]} << (8 * (i % 4));
        std::memcpy(&fixture.bytes[kChecksumAt], &sum, sizeof sum);
    }
    return fixture;
}

}  // namespace crashreport::fixtures
