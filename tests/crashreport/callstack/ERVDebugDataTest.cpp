/*
 * Tests TRVDebugData, the reader of packed line data, on data built by hand with the Bytes writer.
 * Names are enciphered with the same TTEACipher password the reader is given, so a reader with the
 * cipher returns them plain and one given nullptr leaves them enciphered. HandBuiltData holds one
 * record of each form, with the offset and line it leaves noted. The tests check Locate and
 * ForEachLine on it, on every truncated copy of it, on very long names, and on line steps at the
 * edges of 32 bits.
 */
#include "crashreport/callstack/ERVDebugData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace crashreport;

namespace {

// Both Encrypt and the readers' cipher are built from this password, so names decipher only with
// it.
constexpr char kPassword[] = "unit password";

// The enciphering direction of the names' CBC mode, for building data.
std::string Encrypt(const std::string& plain) {
    TTEACipher cipher(kPassword);
    std::string out = plain;
    TTEACipher::Block chain = TTEACipher::kInitialVector;
    // Whole 8-byte blocks are chained: each plain block is XORed with the previous cipher block,
    // starting from kInitialVector, and then enciphered.
    const size_t whole = plain.size() / 8 * 8;
    for (size_t i = 0; i < whole; i += 8) {
        TTEACipher::Block block;
        for (int j = 0; j < 8; ++j) block[j] = static_cast<uint8_t>(plain[i + j]) ^ chain[j];
        chain = cipher.TEAEncipherBlock(block);
        std::memcpy(out.data() + i, chain.data(), 8);
    }
    // Bytes after the last whole block are XORed with the encipherment of the last chain block, so
    // the output keeps the input's length; a 9-byte name gives one chained block and one such
    // byte.
    const TTEACipher::Block stream = cipher.TEAEncipherBlock(chain);
    for (size_t i = whole; i < plain.size(); ++i) out[i] = static_cast<char>(plain[i] ^ stream[i - whole]);
    return out;
}

struct Bytes {
    std::string data;
    Bytes& u8(uint8_t v) { data += static_cast<char>(v); return *this; }
    // Values are written low byte first.
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    // A name is a length byte followed by its enciphered text of that length.
    Bytes& name(const std::string& text) { return u8(static_cast<uint8_t>(text.size())).raw(Encrypt(text)); }
    Bytes& raw(const std::string& text) { data += text; return *this; }
    // A name of `parts` records joined by ".", each part enciphered alone.
    Bytes& joined(const std::vector<std::string>& parts) {
        // Every part but the last gets a length byte of 128 plus its length, marking a part joined
        // to the next, and the last is an ordinary name; {"ns", "C"} gives 130, "ns", 1, "C", each
        // text enciphered.
        for (size_t i = 0; i + 1 < parts.size(); ++i) u8(static_cast<uint8_t>(128 + parts[i].size())).raw(Encrypt(parts[i]));
        return name(parts.back());
    }
    // A line record of the 32-bit form.
    Bytes& step(int line, uint32_t code, bool newProcedure = false) {
        // Fields hold each step minus one, the code step in the top 12 bits and the line step in
        // the 16 bits above the low four, with 4 added for a new procedure; step(1, 1, true)
        // writes 0xF.
        return u32((code - 1) << 20 | (static_cast<uint32_t>(line - 1) & 0xFFFF) << 4 | 8 | (newProcedure ? 4 : 0) | 3);
    }
};

// One unit "a.cpp" at code offsets 0x100.. from `firstLine`, holding `records`.
std::string OneUnit(const std::string& records, uint32_t firstLine, uint32_t size, const Bytes& unitName = Bytes().name("a.cpp")) {
    Bytes data;
    // The layout: unit count, unit name, start offset 0x100, code size, first line, byte count of
    // the records, then the records themselves.
    data.u32(1).raw(unitName.data).u32(0x100).u32(size).u32(firstLine).u32(static_cast<uint32_t>(records.size()));
    return data.raw(records).data;
}

// One unit "src/a.cpp" at code offsets 0x100..0x180 from line 10, with a
// record of every form; the comments give the code and line each leaves.
std::string HandBuiltData() {
    Bytes records;
    records.u32(0xFFFFFFFF & (0xFFFu << 20 | 0xFFFFu << 4 | 0xF)).name("ns::C.Run");  // 0x100, line 10, Run starts
    records.u8((2 - 1) << 6 | (8 - 1) << 1);                                          // 0x108, line 12
    records.u16((20 - 1) << 11 | (100 - 1) << 4 | 3);                                 // 0x16C, line 32
    records.u32((3 - 1) << 20 | ((-5 - 1) & 0xFFFF) << 4 | 8 | 4 | 3).name("@Free");  // 0x16F, line 27, Free starts
    records.u32(0x0FFEFFFEu << 4 | 8 | 3).u16(0).u16(5 - 1);                          // 0x174, line 28
    Bytes data;
    // The unit covers 0x100 up to but not including 0x180, so 0x0FF and 0x180 find nothing.
    data.u32(1).name("src/a.cpp").u32(0x100).u32(0x80).u32(10).u32(static_cast<uint32_t>(records.data.size()));
    data.raw(records.data);
    return data.data;
}

std::span<const uint8_t> Span(const std::string& s) {
    // Views the string's bytes without copying, so the string must outlive the span.
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(TRVDebugData, LocatesEveryRecordFormAndTheRestOfTheUnit) {
    const std::string packed = HandBuiltData();
    TTEACipher cipher(kPassword);
    TRVDebugData data(Span(packed), 6012, &cipher);
    struct Case {
        uint32_t offset;
        bool found;
        uint32_t line;
        const char* className;
        const char* procedure;
        uint32_t firstLine;
    } cases[] = {
        {0x0FF, false, 0, "", "", 0},      {0x100, true, 10, "ns::C", "Run", 10},
        {0x107, true, 10, "ns::C", "Run", 10}, {0x108, true, 12, "ns::C", "Run", 10},
        {0x16B, true, 12, "ns::C", "Run", 10}, {0x16C, true, 32, "ns::C", "Run", 10},
        {0x16F, true, 27, "", "_Free", 27},    {0x174, true, 28, "", "_Free", 27},
        {0x17F, true, 28, "", "_Free", 27},    {0x180, false, 0, "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.offset);
        TRVDebugLocation location;
        ASSERT_EQ(data.Locate(c.offset, location), c.found);
        if (!c.found) continue;
        EXPECT_EQ(location.UnitName, "src/a.cpp");
        EXPECT_EQ(location.Line, c.line);
        EXPECT_EQ(location.ClassName, c.className);
        EXPECT_EQ(location.ProcedureName, c.procedure);
        EXPECT_EQ(location.ProcedureFirstLine, c.firstLine);
    }
}

TEST(TRVDebugData, GivesEveryLineRangeInOrder) {
    const std::string packed = HandBuiltData();
    TTEACipher cipher(kPassword);
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> lines;
    // ForEachLine returns true after visiting every range in order of offset; the last range ends
    // at the unit's end, 0x180.
    ASSERT_TRUE(TRVDebugData(Span(packed), 6012, &cipher).ForEachLine([&](const TRVDebugLine& line) {
        lines.emplace_back(line.Start, line.End, line.Location.Line);
    }));
    const std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> expected = {
        {0x100, 0x108, 10}, {0x108, 0x16C, 12}, {0x16C, 0x16F, 32}, {0x16F, 0x174, 27}, {0x174, 0x180, 28}};
    EXPECT_EQ(lines, expected);
}

TEST(TRVDebugData, WithoutThePasswordNamesStayEnciphered) {
    const std::string packed = HandBuiltData();
    TRVDebugLocation location;
    // Lines still resolve without a cipher; only the names stay enciphered.
    ASSERT_TRUE(TRVDebugData(Span(packed), 6012, nullptr).Locate(0x108, location));
    EXPECT_EQ(location.UnitName.substr(0, 2), "?p");
    EXPECT_EQ(location.ProcedureName[0], '?');
    EXPECT_EQ(location.Line, 12u);
}

TEST(TRVDebugData, DamagedDataFindsNothingAndReadsNoFurther) {
    const std::string packed = HandBuiltData();
    TTEACipher cipher(kPassword);
    // Locate(0x17F) needs the last record, so every strict prefix must fail it, and ForEachLine
    // must report failure.
    for (size_t length = 0; length < packed.size(); ++length) {
        // A copy of exactly `length` bytes, so a read past it is a read
        // past the allocation.
        const std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(length));
        TRVDebugData data(cut, 6012, &cipher);
        TRVDebugLocation location;
        EXPECT_FALSE(data.Locate(0x17F, location)) << length;
        EXPECT_FALSE(data.ForEachLine([](const TRVDebugLine&) {})) << length;
    }
}

// Names of any length are read in one pass, however many records they are
// joined from, and a procedure's name is read once, not once a line.
TEST(TRVDebugData, LongNamesCostTheirLengthOnce) {
    TTEACipher cipher(kPassword);
    const struct {
        const char* name;
        std::vector<std::string> parts;
    } cases[] = {
        {"100,000 joined records without bytes", std::vector<std::string>(100000, "")},
        {"100,000 bytes in joined records of 127", std::vector<std::string>(788, std::string(127, 'n'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        // The unit name is the parts joined by "."; 100,000 empty parts give 99,999 dots.
        for (size_t i = 0; i < c.parts.size(); ++i) joined += (i ? "." : "") + c.parts[i];
        constexpr uint32_t kLines = 50000;
        Bytes records;
        // The first record steps code and line by one and starts the procedure named by the joined
        // parts.
        records.step(1, 1, true).joined(c.parts);
        for (uint32_t i = 0; i < kLines; ++i) records.u8(0);  // one more line, one more byte of code
        const std::string packed = OneUnit(records.data, 1, 2 + kLines, Bytes().joined(c.parts));
        TRVDebugData data(Span(packed), 6012, &cipher);

        TRVDebugLocation location;
        ASSERT_TRUE(data.Locate(0x100 + kLines, location));
        EXPECT_EQ(location.UnitName, joined);
        // The last "." splits the name into class and procedure, so their lengths plus that dot
        // add up to the joined length.
        EXPECT_EQ(location.ProcedureName.size() + location.ClassName.size() + 1, joined.size());
        EXPECT_EQ(location.Line, kLines + 1);
        uint32_t lines = 0;
        size_t longest = 0;
        ASSERT_TRUE(data.ForEachLine([&](const TRVDebugLine& line) {
            ++lines;
            longest = std::max(longest, line.Location.ProcedureName.size());
        }));
        // kLines + 2 ranges: the one before the procedure record, the record's own line, and one
        // per one-byte record.
        EXPECT_EQ(lines, kLines + 2);
        // No range carries a procedure name longer than the one Locate read.
        EXPECT_EQ(longest, location.ProcedureName.size());
    }
}

// Line steps are added with checks: a line beyond 32 bits or below 0 is
// damage, and damaged data finds nothing.
TEST(TRVDebugData, LineStepsAreChecked) {
    TTEACipher cipher(kPassword);
    const struct {
        const char* name;
        uint32_t firstLine;
        int step;
        bool found;
        uint32_t line;
    } cases[] = {
        {"a line past 2^31", 0x7FFFFFFF, 1, true, 0x80000000},
        {"a line past 2^32", 0xFFFFFFFF, 1, false, 0},
        {"a line below 0", 0, -1, false, 0},
        {"a step back", 10, -5, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // From firstLine at 0x100 the record steps code by 4 and the line by step, so 0x108 lies
        // in the stepped line: 10 - 5 gives 5 and 0x7FFFFFFF + 1 gives 0x80000000, while
        // 0xFFFFFFFF + 1 and 0 - 1 are damage.
        const std::string packed = OneUnit(Bytes().step(c.step, 4).data, c.firstLine, 0x10);
        TRVDebugLocation location;
        ASSERT_EQ(TRVDebugData(Span(packed), 6012, &cipher).Locate(0x108, location), c.found);
        if (c.found) {
            EXPECT_EQ(location.Line, c.line);
        }
    }
}

}  // namespace
