/*
 * Checks the TD32 scanner on data built by BuildTD32 from FixtureSubsections. It covers offset
 * lookups, the symbol objects made for each record, the dotted forms of mangled procedure names,
 * and damaged data. Unlike the map and binary scanners, this one is never asked IsValid: damage
 * shows up as an ETD32AssertionFailure thrown from its constructor. Damage is applied either to
 * the subsection list before BuildTD32 or to the built bytes after it.
 */
#include "crashreport/debuginfo/EDebugTD32.h"

#include "tests/crashreport/debuginfo/DebugFixtures.h"
#include "tests/crashreport/debuginfo/ExpectLocation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace crashreport {
namespace {

using namespace fixtures;

TEST(TRVTD32InfoScannerTest, ResolvesCodeOffsetsToUnitProcedureAndLine) {
    const auto data = AsByteVector(BuildTD32(FixtureSubsections()));
    const TRVTD32InfoScanner scanner(data);
    const ExpectedLocation cases[] = {
        {0x118, true, "System", "System.TObject.Free", 201, "System.pas", 1, 0x18, 0x08},
        {0x1024, true, "Unit1", "Unit1.TForm1.Button1Click", 35, "C:\\src\\Unit1.pas", 5, 0x24, 0x04},
        {0x1214, true, "Unit1", "Helper", 51, "C:\\src\\Unit1.pas", 1, 0x14, 0x04},
        {0x1100, true, "Unit1", "", 35, "C:\\src\\Unit1.pas", 0, 0, 0xE0},  // between procedures
        {0x2000, false, "", "", 0, "", 0, 0, 0},
    };
    for (const ExpectedLocation& e : cases) ExpectLocation(scanner, e);
}

TEST(TRVTD32InfoScannerTest, MakesOneSymbolObjectPerKnownRecord) {
    const auto data = AsByteVector(BuildTD32(FixtureSubsections()));
    const TRVTD32InfoScanner scanner(data);
    std::vector<uint16_t> types;
    // Symbols() holds the objects in the order the records were read, so the list of types shows
    // one object for each record.
    for (const auto& symbol : scanner.Symbols()) types.push_back(symbol->SymbolType);
    EXPECT_EQ(types, (std::vector<uint16_t>{0x205, 0x202, 0x003, 0x205, 0x204, 0x204, 0x004, 0x209}));
    // A null cast here would mean the record of type 0x209 was not made into a label object.
    const auto* label = dynamic_cast<const TRVLabelSymbolInfo*>(scanner.Symbols().back().get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Offset, 0x1010u);
    EXPECT_EQ(scanner.Name(label->NameIndex), "Helper");
    // Index 0 and index 100 both give an empty string rather than failing.
    EXPECT_EQ(scanner.Name(0), "");
    EXPECT_EQ(scanner.Name(100), "");
}

TEST(TRVTD32InfoScannerTest, DamagedDataFailsWithAnAssertion) {
    // Subsections are picked by position in FixtureSubsections: 0 holds the names, 3 the symbols
    // and 5 the source lines. The lambdas return references, so the damage edits the list in
    // place.
    const auto names = [](std::vector<Subsection>& s) -> std::vector<uint8_t>& { return s[0].bytes; };
    const auto symbols = [](std::vector<Subsection>& s) -> std::vector<uint8_t>& { return s[3].bytes; };
    const auto source = [](std::vector<Subsection>& s) -> std::vector<uint8_t>& { return s[5].bytes; };
    const auto patch32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        std::memcpy(&bytes[at], &value, sizeof value);
    };
    // A case damages either the subsection list or the built bytes, and leaves the other null. For
    // the entry-count case, the directory sits at the end of the data: 16 header bytes then 7
    // entries of 12. Its count word, 4 bytes into the header, is therefore at size - 7 * 12 - 12.
    const struct {
        const char* name;
        std::function<void(std::vector<Subsection>&)> damageSubsections;
        std::function<void(std::vector<uint8_t>&)> damageData;
    } cases[] = {
        {"directory past the end", nullptr, [&](auto& d) { patch32(d, 4, static_cast<uint32_t>(d.size())); }},
        {"more entries than the directory holds", nullptr,
         [&](auto& d) { patch32(d, d.size() - 7 * 12 - 12, 1000); }},
        {"subsection past the end", nullptr, [&](auto& d) { patch32(d, d.size() - 4, 0x7FFFFFF0); }},
        {"names count larger than the subsection", [&](auto& s) { patch32(names(s), 0, 100000); }, nullptr},
        {"name without its zero", [&](auto& s) { names(s)[4 + 1 + 6] = 'x'; }, nullptr},
        {"symbol record longer than its subsection", [&](auto& s) { symbols(s)[4] = 0xF0; }, nullptr},
        {"procedure record cut short",
         [&](auto& s) { symbols(s) = SymbolsSubsection({Record(0x205, {1, 2, 3, 4, 5, 6})}); }, nullptr},
        {"source file outside its subsection", [&](auto& s) { patch32(source(s), 4, 0xFFFF); }, nullptr},
        {"line block with more pairs than bytes", [&](auto& s) { source(s)[source(s).size() - 6 * 3 - 2] = 200; },
         nullptr},
        {"not TD32", nullptr, [](auto& d) { d[3] = 'X'; }},
        // A directory of 5000 entries that all name the symbols subsection:
        // what is read is charged against the whole data, not per entry.
        {"one subsection named again and again", nullptr,
         [&](auto& d) {
             uint32_t directory;
             std::memcpy(&directory, &d[4], sizeof directory);
             // The symbols entry comes after the 16-byte directory header and three 12-byte
             // entries, matching index 3 of the subsection list.
             const size_t symbolsEntry = directory + 16 + 3 * 12;
             const std::vector<uint8_t> entry(d.begin() + symbolsEntry, d.begin() + symbolsEntry + 12);
             // Pointing the directory field at the old end makes the scanner read the directory
             // appended below instead of the built one.
             patch32(d, 4, static_cast<uint32_t>(d.size()));
             FixtureWriter w;
             // A directory header laid out like the built one: 16 and 12 match the 16-byte header
             // written here and each 12-byte entry, followed by the count of 5000 and two zero
             // words.
             w.u16(16).u16(12).u32(5000).u32(0).u32(0);
             for (int i = 0; i < 5000; ++i) w.append(entry);
             d.insert(d.end(), w.bytes().begin(), w.bytes().end());
         }},
        // 1000 files naming one file of 1000 blocks naming one block of 1000
        // lines: 22 KB that would decode to a billion lines.
        {"files and blocks that repeat the same offsets",
         [&](auto& s) {
             FixtureWriter w;
             const uint32_t files = 1000, blocks = 1000, pairs = 1000;
             // fileAt lies just past the 4-byte count word and 1000 file offsets: 4 + 4000 = 4004.
             // blockAt lies past the file's 4-byte header, 12 bytes per block for its offset and
             // two words, and one more word: 4004 + 4 + 12000 + 4 = 16012.
             const uint32_t fileAt = 4 + 4 * files, blockAt = fileAt + 4 + 12 * blocks + 4;
             w.u16(files).u16(0);
             for (uint32_t i = 0; i < files; ++i) w.u32(fileAt);
             w.u16(blocks).u16(0);
             for (uint32_t i = 0; i < blocks; ++i) w.u32(blockAt);
             for (uint32_t i = 0; i < blocks; ++i) w.u32(0).u32(0xFFFF);
             w.u32(1);
             w.u16(1).u16(pairs);
             // The block holds 1000 code offsets 0, 4, ..., 3996, then line numbers 1 to 1000.
             for (uint32_t i = 0; i < pairs; ++i) w.u32(i * 4);
             for (uint32_t i = 0; i < pairs; ++i) w.u16(static_cast<uint16_t>(i + 1));
             source(s) = w.bytes();
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto subsections = FixtureSubsections();
        // Subsection damage comes before BuildTD32 so the directory is built around it. Byte
        // damage comes after, on the finished layout.
        if (c.damageSubsections) c.damageSubsections(subsections);
        auto bytes = BuildTD32(subsections);
        if (c.damageData) c.damageData(bytes);
        const auto data = AsByteVector(bytes);
        // The constructor must throw. The message must name EDebugTD32.cpp, and any other
        // exception type escapes the catch and fails the test.
        try {
            TRVTD32InfoScanner scanner(data);
            ADD_FAILURE() << "accepted";
        } catch (const ETD32AssertionFailure& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("Assertion failure (EDebugTD32.cpp, line ")) << e.what();
        }
    }
}

TEST(DottedProcedureNameTest, TurnsMangledNamesIntoDottedOnes) {
    const struct {
        const char* mangled;
        const char* dotted;
    } cases[] = {
        {"@System@TObject@Free$qqrv", "System.TObject.Free"},
        {"@Unit1@TForm1@Button1Click$qqrp14System@TObject", "Unit1.TForm1.Button1Click"},
        {"@Forms@@TForm@Create$qqr", "Forms.@TForm.Create"},
        {"@Halt0", "Halt0"},
        {"Plain.Name", "Plain.Name"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mangled);
        EXPECT_EQ(DottedProcedureName(c.mangled), c.dotted);
    }
}

}  // namespace
}  // namespace crashreport
