/*
 * Checks the binary debug-data scanner against bytes made by BuildBinaryData. It resolves code
 * offsets in good data to unit, procedure, line and source, and it accepts data built without a
 * checksum. It refuses data damaged in its header, offsets, tables or number encoding. Each test
 * starts from a fresh fixture, patches raw bytes at fixed positions and judges the result only
 * through IsValid, GetLocation (by way of ExpectLocation) and DecodeName.
 */
#include "crashreport/debuginfo/EDebugBinary.h"

#include "tests/crashreport/debuginfo/DebugFixtures.h"
#include "tests/crashreport/debuginfo/ExpectLocation.h"
#include "tests/support/BuildFiles.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace crashreport {
namespace {

using namespace fixtures;

TEST(TRVBinDebugScannerTest, ResolvesCodeOffsetsToUnitProcedureAndLine) {
    const TRVBinDebugScanner scanner(AsByteVector(BuildBinaryData().bytes));
    // ASSERT stops the test here if validation fails, so the table rows never run against a
    // refused scanner and fail for an unrelated reason.
    ASSERT_TRUE(scanner.IsValid());
    const ExpectedLocation cases[] = {
        {0x118, true, "System", "TObject.Free", 201, "System.pas", 1, 0x18, 0x08},
        {0x80, true, "System", "", 0, "System.pas", 0, 0, 0},  // before the first procedure
        {0x1024, true, "Unit1", "TForm1.Button1Click", 35, "Unit1.pas", 5, 0x24, 0x04},
        {0x1214, true, "Unit1", "@Helper_2", 51, "Unit1.pas", 1, 0x14, 0x04},
        {0x1304, true, "Unit1", "Late\xAA", 0, "Unit1.pas", 0, 0x04, 0},  // its line entries lie before it
        {0x8, false, "", "", 0, "", 0, 0, 0},
    };
    for (const ExpectedLocation& e : cases) ExpectLocation(scanner, e);
}

TEST(TRVBinDebugScannerTest, AcceptsDataWithoutAChecksum) {
    auto fixture = BuildBinaryData(false);
    // The fixture was built without a checksum, yet the byte at kChecksumAt is overwritten with
    // 0x55. The scanner must still accept the data, so that byte is not compared in this case.
    fixture.bytes[kChecksumAt] = 0x55;
    EXPECT_TRUE(TRVBinDebugScanner(AsByteVector(fixture.bytes)).IsValid());
}

TEST(TRVBinDebugScannerTest, RejectsDamagedData) {
    // Writes a 32-bit value in the machine's byte order at a byte position. This is how the header
    // fields at 5, 9, 21 and 25 are overwritten below.
    const auto patch32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        std::memcpy(&bytes[at], &value, sizeof value);
    };
    // Only the wrong-checksum case keeps a checksum. Every other case is built without one, so a
    // checksum mismatch cannot be what refuses it, and its own check must.
    const struct {
        const char* name;
        bool keepChecksum;
        std::function<void(BinaryFixture&)> damage;
    } cases[] = {
        {"wrong checksum", true, [](BinaryFixture& f) { f.bytes[f.wordsAt + 2] ^= 1; }},
        {"wrong signature", false, [](BinaryFixture& f) { f.bytes[0] = 'X'; }},
        {"version 2", false, [](BinaryFixture& f) { f.bytes[4] = 2; }},
        {"header cut short", false, [](BinaryFixture& f) { f.bytes.resize(kHeaderSize - 1); }},
        {"table past the end", false,
         [&](BinaryFixture& f) { patch32(f.bytes, 21, static_cast<uint32_t>(f.bytes.size())); }},
        {"pool past the end", false,
         [&](BinaryFixture& f) { patch32(f.bytes, 25, static_cast<uint32_t>(f.bytes.size() + 5)); }},
        {"table without its end", false,
         [&](BinaryFixture& f) {
             f.bytes.push_back(0x85);
             // The table is pointed at the single appended byte, the last one in the data, so
             // nothing can follow it to close the table.
             patch32(f.bytes, 21, static_cast<uint32_t>(f.bytes.size() - 1));
         }},
        {"two tables at one offset", false,
         [&](BinaryFixture& f) { patch32(f.bytes, 21, static_cast<uint32_t>(f.unitsAt)); }},
        {"a table running into the next part", false,
         [&](BinaryFixture& f) { patch32(f.bytes, 9, static_cast<uint32_t>(f.unitsAt + 1)); }},
        {"number longer than 32 bits", false,
         [&](BinaryFixture& f) {
             for (int i = 0; i < 4; ++i) f.bytes.push_back(0xFF);
             f.bytes.push_back(0x7F);
             // The five appended bytes form the number the case name describes, and the field at 5
             // is set to their start, which is size minus 5.
             patch32(f.bytes, 5, static_cast<uint32_t>(f.bytes.size() - 5));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps damage from one case out of the next.
        BinaryFixture fixture = BuildBinaryData(c.keepChecksum);
        c.damage(fixture);
        EXPECT_FALSE(TRVBinDebugScanner(AsByteVector(fixture.bytes)).IsValid());
    }
}

TEST(TRVBinDebugScannerTest, NamesRunningPastTheDataComeOutEmpty) {
    BinaryFixture fixture = BuildBinaryData(false);
    fixture.bytes.push_back(1);  // a plain name without its zero, at the very end
    const TRVBinDebugScanner scanner(AsByteVector(fixture.bytes));
    ASSERT_TRUE(scanner.IsValid());
    // Decoding from the last byte, which has no zero after it, must give an empty string rather
    // than read past the data.
    EXPECT_EQ(scanner.DecodeName(0, static_cast<uint32_t>(fixture.bytes.size() - 1)), "");
    EXPECT_EQ(scanner.DecodeName(0, static_cast<uint32_t>(fixture.bytes.size() + 100)), "");
    // Values at the top of the range must also come out empty, with no position arithmetic
    // wrapping back into the data.
    EXPECT_EQ(scanner.DecodeName(UINT32_MAX, UINT32_MAX), "");
}

// Inputs a fuzzer found, each refused whole.
TEST(TRVBinDebugScannerTest, RefusesHostileData) {
    const char* cases[] = {
        // A table starting past the data, before another one further out:
        // it was read up to that one, far past the buffer.
        "table-past-the-data.jdbg",
    };
    for (const char* name : cases) {
        SCOPED_TRACE(name);
        const std::string bytes =
            testing_support::ReadWholeFile(testing_support::BuildFile(std::string(HOSTILE_JDBG "/") + name));
        // Refusal here means IsValid is false. A thrown exception would fail the test instead.
        EXPECT_FALSE(TRVBinDebugScanner(AsByteVector(std::vector<uint8_t>(bytes.begin(), bytes.end()))).IsValid());
    }
}

}  // namespace
}  // namespace crashreport
