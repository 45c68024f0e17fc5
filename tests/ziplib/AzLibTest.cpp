/*
 * Tests the free helper functions. These are CompressionRate, the field clamping of
 * CheckDosDateTime, backslash handling in code page 936 strings, ResolveOutputFolder and
 * IsPlainFileName as guards for output paths, and ForceDirs.
 */
#include "tests/ziplib/ZipTestSupport.h"
#include "ziplib/AzFiles.h"
#include "ziplib/AzLib.h"
#include "ziplib/ZipPaths.h"

#include <gtest/gtest.h>

namespace ziplib {
namespace {

// Packs a DOS date into the high 16 bits and a DOS time into the low 16. The date holds the year
// since 1980 from bit 9, the month from bit 5 and the day in bits 0 to 4, so 2014-05-06 gives
// 34<<9 | 5<<5 | 6 = 17574. The time holds the hour from bit 11, the minute from bit 5 and the
// seconds halved.
uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
    const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
    return date << 16 | time;
}

TEST(AzLibTest, CompressionRateIsARoundedPercentageOfAtMost100) {
    const struct {
        int64_t part;
        int64_t whole;
        int rate;
    } cases[] = {{0, 0, 0}, {5, -1, 0}, {50, 100, 50}, {1, 3, 33}, {2, 3, 67}, {300, 100, 100}, {1, 200, 0},
                 {3, 200, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.part) + "/" + std::to_string(c.whole));
        EXPECT_EQ(CompressionRate(c.part, c.whole), c.rate);
    }
}

TEST(AzLibTest, CheckDosDateTimeClampsOnlyWhatIsOutOfRange) {
    const struct {
        const char* name;
        uint32_t stored;
        uint32_t expected;
    } cases[] = {
        {"valid", Dos(2014, 5, 6, 7, 8, 10), Dos(2014, 5, 6, 7, 8, 10)},
        {"month 0, day 0", Dos(2014, 0, 0, 7, 8, 10), Dos(2014, 1, 1, 7, 8, 10)},
        {"hour 24", Dos(2014, 5, 6, 24, 8, 10), Dos(2014, 5, 6, 23, 8, 10)},
        {"month 13, minute 60", Dos(2014, 13, 6, 7, 60, 10), Dos(2014, 12, 6, 7, 59, 10)},
        {"seconds field 31", Dos(2014, 5, 6, 7, 8, 62), Dos(2014, 5, 6, 7, 8, 58)},
        {"year 2107", Dos(2107, 5, 6, 7, 8, 10), Dos(2099, 5, 6, 7, 8, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckDosDateTime(c.stored), c.expected);
    }
}

TEST(AzLibTest, BackslashesInsideCp936CharactersAreNotSeparators) {
    // "乗" is 0x81 0x5C in code page 936: its trail byte is a backslash.
    const std::string jou = "\x81\x5C";
    // The search steps over double-byte characters, so the trail byte of jou is never taken as a
    // separator. In "a\b" followed by jou, the last separator is at index 1.
    EXPECT_EQ(FindLastBackslash("a\\b" + jou), 1u);
    EXPECT_EQ(FindLastBackslash(jou), std::string::npos);
    EXPECT_FALSE(EndsWithBackslash("dir" + jou));
    EXPECT_TRUE(EndsWithBackslash("dir" + jou + "\\"));
    EXPECT_EQ(StripBackslash("dir" + jou), "dir" + jou);
    EXPECT_EQ(StripBackslash("C:\\out\\"), "C:\\out");
    // A trailing separator leaves an empty last piece.
    EXPECT_EQ(SplitAtBackslashes("a" + jou + "\\b\\"), (std::vector<std::string>{"a" + jou, "b", ""}));
    // The folder part keeps its trailing backslash.
    EXPECT_EQ(ExtractFileDir("x\\" + jou + "y.txt"), "x\\");
}

TEST(AzLibTest, OutputFolderKeepsEveryEntryInsideDestDir) {
    const std::vector<std::string> none;
    const struct {
        const char* name;
        const char* destDir;
        const char* stored;
        bool recreate;
        std::vector<std::string> relative;
        std::optional<std::string> folder;
    } cases[] = {
        {"no folder", "C:\\out", "", true, none, "C:\\out\\"},
        {"folders not recreated", "C:\\out", "a\\b\\", false, none, "C:\\out\\"},
        {"stored folder", "C:\\out", "a\\b\\", true, none, "C:\\out\\a\\b\\"},
        {"rooted folder", "C:\\out", "\\abs\\", true, none, "C:\\out\\abs\\"},
        {"drive folder", "C:\\out", "D:\\y\\", true, none, "C:\\out\\y\\"},
        {"relative prefix cut", "C:\\out", "TOP\\sub\\", true, {"top\\"}, "C:\\out\\sub\\"},
        {"current-folder part", "C:\\out", "a\\.\\b\\", true, none, "C:\\out\\a\\.\\b\\"},
        {"parent folder", "C:\\out", "..\\", true, none, std::nullopt},
        {"parent inside", "C:\\out", "a\\..\\..\\", true, none, std::nullopt},
        {"dots and a space", "C:\\out", "a\\.. \\", true, none, std::nullopt},
        {"three dots", "C:\\out", "a\\...\\", true, none, std::nullopt},
        {"drive-relative", "C:\\out", "D:rel\\", true, none, std::nullopt},
        {"stream name", "C:\\out", "x\\y:z\\", true, none, std::nullopt},
        {"rooted without DestDir", "", "\\abs\\", true, none, std::nullopt},
        {"relative without DestDir", "", "a\\", true, none, "\\a\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolveOutputFolder(c.destDir, c.stored, c.recreate, c.relative), c.folder);
    }
    // Names that are empty, made only of dots and blanks, or that contain a colon are refused.
    // Leading dots followed by other characters are allowed.
    EXPECT_TRUE(IsPlainFileName("a.txt"));
    EXPECT_TRUE(IsPlainFileName("...a"));
    for (const char* name : {"", ".", "..", "...", ". .", "a:b", "C:x"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsPlainFileName(name));
    }
}

TEST(AzLibTest, ForceDirsCreatesEveryMissingParent) {
    testing::TTempFolder temp;
    // Every missing level is created. FileExistsLFN is false for a directory.
    ForceDirs(temp / "a\\b\\c\\");
    EXPECT_TRUE(DirExists(temp / "a"));
    EXPECT_TRUE(DirExists(temp / "a\\b\\c"));
    EXPECT_FALSE(FileExistsLFN(temp / "a\\b"));
}

}  // namespace
}  // namespace ziplib
