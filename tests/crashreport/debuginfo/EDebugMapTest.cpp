/*
 * Checks the map-file scanner on the text fixture kFixtureMap. It covers lookups by code offset,
 * maps with whole sections removed, and maps with one piece of text swapped for a damaged form.
 * Each test edits a copy of the fixture string with find, erase or replace and builds a
 * TRVMapScanner from it. It then checks IsValid before, or instead of, lookups through
 * ExpectLocation.
 */
#include "crashreport/debuginfo/EDebugMap.h"

#include "tests/crashreport/debuginfo/DebugFixtures.h"
#include "tests/crashreport/debuginfo/ExpectLocation.h"

#include <gtest/gtest.h>

#include <string>

namespace crashreport {
namespace {

using namespace fixtures;

TEST(TRVMapScannerTest, ResolvesCodeOffsetsToUnitProcedureAndLine) {
    const TRVMapScanner scanner(kFixtureMap);
    ASSERT_TRUE(scanner.IsValid());
    const ExpectedLocation cases[] = {
        {0x18, true, "System", "System.Move", 101, "System.pas", 1, 0x08, 0},
        {0x20, true, "System", "System.Move", 101, "System.pas", 1, 0x10, 0x08},
        {0x0F, true, "System", "", 0, "", 0, 0, 0},  // before the first public
        {0x118, true, "System", "System.TObject.Free", 201, "System.pas", 1, 0x18, 0x08},
        {0x1000, true, "Unit1", "Unit1.TForm1.Button1Click", 30, "Unit1.pas", 0, 0, 0},
        {0x1024, true, "Unit1", "Unit1.TForm1.Button1Click", 35, "Unit1.pas", 5, 0x24, 0x04},
        {0x1214, true, "Unit1", "Unit1.Helper", 51, "Unit1.pas", 1, 0x14, 0x04},
        // Publics and lines below the unit's start belong to another unit.
        {0x1810, true, "Unit2", "", 0, "", 0, 0, 0},
        {0x1900, false, "", "", 0, "", 0, 0, 0},
    };
    for (const ExpectedLocation& e : cases) ExpectLocation(scanner, e);
}

TEST(TRVMapScannerTest, WithoutLineNumbersGivesUnitAndProcedureWithLineZero) {
    std::string map = kFixtureMap;
    // Everything from the first line-number section to the end is erased. Unit and procedure are
    // still found, while line, source and lines-from-start stay empty or zero.
    map.erase(map.find("Line numbers for System"));
    const TRVMapScanner scanner(map);
    ASSERT_TRUE(scanner.IsValid());
    ExpectLocation(scanner, {0x1024, true, "Unit1", "Unit1.TForm1.Button1Click", 0, "", 0, 0x24, 0});
}

TEST(TRVMapScannerTest, PublicsByNameAloneAreEnough) {
    std::string map = kFixtureMap;
    const size_t byValue = map.find("  Address         Publics by Value");
    // This removes the Publics by Value block up to the first line-number section, leaving only
    // the by-name list. Offset 0x118 then falls in System.Move, 0x118 - 0x10 = 0x108 bytes in, not
    // in TObject.Free as with the full map.
    map.erase(byValue, map.find("Line numbers for") - byValue);
    const TRVMapScanner scanner(map);
    ASSERT_TRUE(scanner.IsValid());
    ExpectLocation(scanner, {0x118, true, "System", "System.Move", 201, "System.pas", 101, 0x108, 0x08});
}

TEST(TRVMapScannerTest, RejectsDamagedMaps) {
    const struct {
        const char* name;
        const char* from;
        const char* to;
    } cases[] = {
        {"cut inside an address", " 0001:00001200       Unit1.Helper\n 0002:00000004       System.Data1", " 0001:"},
        {"offset not hexadecimal", "0001:00000100       System.TObject.Free", "0001:0000ZZ00       System.TObject.Free"},
        {"offset of nine digits", "0001:00000100       System.TObject.Free", "0001:000000100       System.TObject.Free"},
        {"public without a name", "0001:00001200       Unit1.Helper", "0001:00001200"},
        {"segment without a unit", "0001:00001800 00000100 C=CODE     S=.text    G=(none)   M=Unit2",
         "0001:00001800 00000100 C=CODE     S=.text    G=(none)"},
        {"segment without a length", "0001:00001800 00000100 C=CODE", "0001:00001800 C=CODE"},
        {"line number without an address", "   50 0001:00001200    51 0001:00001210", "   50 0001:00001200    51"},
        {"line number too large", "   50 0001:00001200", "   99999999999 0001:00001200"},
        {"unit header without a source", "Line numbers for Unit1(Unit1.pas) segment",
         "Line numbers for Unit1 segment"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string map = kFixtureMap;
        const size_t at = map.find(c.from);
        // Fails loudly if a fixture change drops the searched text, instead of quietly testing an
        // unedited map.
        ASSERT_NE(at, std::string::npos);
        map.replace(at, std::string(c.from).size(), c.to);
        EXPECT_FALSE(TRVMapScanner(map).IsValid());
    }
}

TEST(TRVMapScannerTest, AMapWithoutCodeSegmentsIsNotUsable) {
    // Neither an empty map nor one whose only segment is C=DATA has a code segment, so both are
    // refused.
    EXPECT_FALSE(TRVMapScanner("").IsValid());
    EXPECT_FALSE(TRVMapScanner("Detailed map of segments\n\n 0002:00000000 00000100 C=DATA M=System\n").IsValid());
}

}  // namespace
}  // namespace crashreport
