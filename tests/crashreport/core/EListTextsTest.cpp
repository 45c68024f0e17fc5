/*
 * Tests the helpers that format a module list: the folder of a loaded file, a size in kilobytes, a
 * masked version, file version numbers and process priority classes.
 */
#include "crashreport/core/EListTexts.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(ListTextsTest, CleanFileDir) {
    const struct {
        const char* fileName;
        const char* expected;
    } cases[] = {
        {"C:\\Windows\\system32\\ntdll.dll", "C:\\Windows\\system32"},
        {"\\??\\C:\\Windows\\x.dll", "C:\\Windows"},
        {"C:\\x.dll", "C:\\"},  // the root keeps its "\"
        {"x.dll", ""},
        {"\\\\server\\share\\x.dll", "\\\\server\\share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(CleanFileDir(c.fileName), c.expected);
    }
}

TEST(ListTextsTest, NumbersAndVersions) {
    EXPECT_EQ(SizeToKbText(0), "");
    // Bytes round to the nearest kilobyte: 1536 is 1.5 and rounds up, while 1535 rounds down. 0
    // gives no text at all, and 0xFFFFFFFF gives 4194304 without the rounding overflowing 32 bits.
    EXPECT_EQ(SizeToKbText(1536), "2 Kb");
    EXPECT_EQ(SizeToKbText(1535), "1 Kb");
    EXPECT_EQ(SizeToKbText(100), "0 Kb");
    EXPECT_EQ(SizeToKbText(0xFFFFFFFF), "4194304 Kb");  // no overflow on the rounding

    const struct {
        const char* version;
        const char* expected;
    } masks[] = {{"1.2.3.4", "1.2.x"}, {"10.2", "10.2"}, {"7", "7"}, {"", ""}, {"1.2.", "1.2.x"}};
    for (const auto& c : masks) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(VersionToMask(c.version), c.expected);
    }

    EXPECT_EQ(NumberOrUnknown(0), "??");
    EXPECT_EQ(NumberOrUnknown(17), "17");
    EXPECT_EQ(FileVersionToText(0, 0), "");
    // Each 32-bit half holds two 16-bit parts, high then low: 0x0006 and 0x0001 give 6.1, 0x1DB1
    // is 7601 and 0x0000 is 0. Both halves 0 give "".
    EXPECT_EQ(FileVersionToText(0x00060001, 0x1DB10000), "6.1.7601.0");
}

TEST(ListTextsTest, PriorityClasses) {
    const struct {
        uint32_t value;
        const char* expected;
    } cases[] = {{64, "Low"},   {16384, "Below-Normal"}, {32, "Normal"}, {32768, "Above-Normal"},
                 {128, "High"}, {256, "Real-Time"},      {0, ""},        {33, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(PriorityClassToText(c.value), c.expected);
    }
}

}  // namespace
}  // namespace crashreport
