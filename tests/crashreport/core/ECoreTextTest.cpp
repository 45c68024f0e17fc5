/*
 * Tests the text helpers: searching from an offset, replacing every occurrence, splitting and
 * trimming on delimiters, cutting text into lines, taking apart Windows file names including
 * double-byte code page 936 names, and expanding %name% references through a lookup the caller
 * supplies. Most tests are tables of inputs and expected results, checked one row at a time.
 */
#include "crashreport/core/ECoreText.h"

#include <gtest/gtest.h>

#include <map>

namespace crashreport {
namespace {

TEST(PosExTest, FindsFromTheOffset) {
    // Positions and offsets count from 1, and 0 means not found. From offset 4 the next "ab"
    // starts at 7; from 8 only "b" remains, so the result is 0. An offset of 0, an empty pattern
    // or a pattern longer than the text also give 0.
    const struct {
        const char* sub;
        const char* s;
        size_t offset;
        size_t expected;
    } cases[] = {
        {"ab", "xxabxxab", 1, 3}, {"ab", "xxabxxab", 3, 3}, {"ab", "xxabxxab", 4, 7},
        {"ab", "xxabxxab", 8, 0}, {"AB", "xxabxxab", 1, 0}, {"", "abc", 1, 0},
        {"a", "abc", 0, 0},       {"c", "abc", 3, 3},       {"abcd", "abc", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sub) + " in " + c.s + " from " + std::to_string(c.offset));
        EXPECT_EQ(PosEx(c.sub, c.s, c.offset), c.expected);
    }
}

TEST(ReplaceAllTest, ReplacesEveryOccurrenceInOnePass) {
    // "aaaa" with "aa" replaced by "a" has matches at 0 and 2, giving "aa", which is not searched
    // again. An empty pattern leaves the text unchanged.
    const struct {
        const char* s;
        const char* oldPattern;
        const char* newPattern;
        const char* expected;
    } cases[] = {
        {"a.b.c", ".", "::", "a::b::c"},
        {"aaaa", "aa", "a", "aa"},         // the result is not scanned again
        {"abc", "b", "bb", "abbc"},        // nor is the inserted text
        {"ABab", "ab", "x", "ABx"},        // case-sensitive
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"xx", "xx", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(ReplaceAll(c.s, c.oldPattern, c.newPattern), c.expected);
    }
}

TEST(SplitToStringsTest, CutsTrimsAndKeepsInnerEmptyPieces) {
    // Either ";" or "," cuts, and spaces and tabs around a piece are trimmed. Inner empty pieces
    // stay, and a text of delimiters only yields nothing.
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"a;b;c", {"a", "b", "c"}},
        {";;a ; b\t;", {"a", "b"}},         // leading delimiters skipped, empty last piece dropped
        {"a;;b", {"a", "", "b"}},
        {" a , b ;c", {"a", "b", "c"}},
        {";;;", {}},
        {"", {}},
        {"single", {"single"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The list starts with an entry so the test shows that SplitToStrings appends to it rather
        // than clearing it.
        std::vector<std::string> strings = {"kept"};
        SplitToStrings(";,", c.text, strings);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(strings, expected);
    }
}

TEST(TextLinesTest, CutsAtLineFeedsAndDropsOnlyAnEmptyLastLine) {
    // Only line feeds cut. "\n" alone is one empty line, because just the empty piece after the
    // last line feed is dropped.
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"a\nb\nc", {"a", "b", "c"}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\r\nb", {"a\r", "b"}},  // a carriage return stays with its line
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextLines(c.text), c.expected);
    }
}

TEST(FileNameTextTest, PartsOfNames) {
    // The match is case-sensitive, and both ".vshost" parts are removed from a.vshost.vshost.exe.
    EXPECT_EQ(RemoveVsHost("C:\\app.vshost.exe"), "C:\\app.exe");
    EXPECT_EQ(RemoveVsHost("a.vshost.vshost.exe"), "a.exe");
    EXPECT_EQ(RemoveVsHost("a.VSHOST.exe"), "a.VSHOST.exe");

    // An empty folder becomes a lone backslash, and a name already ending in one is returned
    // unchanged.
    EXPECT_EQ(IncludeTrailingBackslash(""), "\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\"), "C:\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a"), "C:\\a\\");

    EXPECT_EQ(ExtractFilePath("C:\\a\\b.txt"), "C:\\a\\");
    EXPECT_EQ(ExtractFilePath("b.txt"), "");
    EXPECT_EQ(ExtractFileName("C:\\a\\b.txt"), "b.txt");
    EXPECT_EQ(ExtractFileName("C:b.txt"), "b.txt");
    EXPECT_EQ(ExtractFileExt("C:\\a.d\\b.txt"), ".txt");
    EXPECT_EQ(ExtractFileExt("C:\\a.d\\b"), "");
    // Only a dot in the name part starts an extension: "a.d" is a folder, so "b" gets ".rvl"
    // appended. An empty new extension removes the old one.
    EXPECT_EQ(ChangeFileExt("C:\\a.d\\b.exe", ".rvl"), "C:\\a.d\\b.rvl");
    EXPECT_EQ(ChangeFileExt("C:\\a.d\\b", ".rvl"), "C:\\a.d\\b.rvl");
    EXPECT_EQ(ChangeFileExt("b.exe", ""), "b");
    // Only the last extension is dropped, so b.tar.gz keeps "b.tar".
    EXPECT_EQ(ExtractFileTitle("C:\\a.d\\b.tar.gz"), "b.tar");
    EXPECT_EQ(ExtractFileTitle("C:\\a.d\\b"), "b");
}

TEST(FileNameTextTest, DoubleByteCharactersEndingInABackslashByteAreNoDelimiters) {
    // 0xD5 0x5C is one code page 936 character whose second byte is "\".
    const std::string folder = "C:\\\xD5\x5C";
    // The two bytes are one character, so its second byte does not count as a trailing backslash,
    // and one is still appended.
    EXPECT_EQ(IncludeTrailingBackslash(folder), folder + "\\");
    EXPECT_EQ(ExtractFileName(folder + "\\x.log"), "x.log");
    EXPECT_EQ(ExtractFileName("C:\\a\\\xD5\x5C.log"), "\xD5\x5C.log");
    EXPECT_EQ(ExtractFilePath("C:\\a\\\xD5\x5C.log"), "C:\\a\\");
}

TEST(FileNameTextTest, EveryDelimiterOfAWindowsPathEndsTheFolder) {
    const struct {
        // Backslash, slash and a drive colon each end the folder, which keeps that delimiter. A
        // dot in a folder name is no extension, and a UNC path splits the same way.
        std::string path, folder, name, extension;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a\\", "b.txt", ".txt"},
        {"C:/a/b.txt", "C:/a/", "b.txt", ".txt"},
        {"C:\\a/b", "C:\\a/", "b", ""},
        {"a.d/b", "a.d/", "b", ""},
        {"C:b.txt", "C:", "b.txt", ".txt"},
        {"b.txt", "", "b.txt", ".txt"},
        {"C:\\a\\", "C:\\a\\", "", ""},
        {"\\\\server\\share\\\xD5\x5C.log", "\\\\server\\share\\", "\xD5\x5C.log", ".log"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ExtractFileName(c.path), c.name);
        EXPECT_EQ(ExtractFileExt(c.path), c.extension);
    }
}

TEST(ExpandVariablesTest, ReplacesReferencesBetweenPercentSigns) {
    const std::map<std::string, std::string> variables = {
        {"A", "1"}, {"B_2", "two"}, {"_LineBreak", "\r\n"}, {"SELF", "%SELF%"}};
    // Unknown names give "", the same as a variable whose value is empty.
    const VariableLookup lookup = [&](const std::string& name) {
        const auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"no variables", "no variables"},
        {"x%A%y", "x1y"},
        {"%A%%B_2%", "1two"},             // back to back
        {"%%", ""},                        // an empty name expands to ''
        {"100%", "100%"},                  // a lone "%" stays
        {"a % b", "a % b"},
        {"%UNKNOWN%!", "!"},
        {"%A-%A%", "%A-1"},                // "-" ends a name that is no reference
        {"line%_LineBreak%next", "line\r\nnext"},
        {"%SELF%", "%SELF%"},             // an inserted value is not expanded again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExpandVariables(c.text, lookup), c.expected);
    }
}

}  // namespace
}  // namespace crashreport
