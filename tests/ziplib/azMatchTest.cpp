/*
 * Checks MatchPattern's result code, and IsMatch's agreement with it, against a table of patterns
 * and whole texts. The rows cover '*' and '?' wildcards, letters matched without regard to case,
 * sets in angle brackets with ranges, negation by '!' or '^', reversed bounds, and which code each
 * kind of mismatch yields.
 */
#include "ziplib/azMatch.h"

#include <gtest/gtest.h>

namespace ziplib {
namespace {

TEST(azMatchTest, MatchesWholeTextsAgainstPatterns) {
    // Each row holds the pattern, the whole text it is tried on and the code MatchPattern must
    // return.
    const struct {
        const char* pattern;
        const char* text;
        int code;
    } cases[] = {
        {"*.TXT", "readme.txt", mcMatch},
        {"*.*", "data\\a.txt", mcMatch},
        {"*.*", "readme", mcTextEnded},
        {"a?c", "abc", mcMatch},
        {"a?c", "ac", mcTextEnded},
        {"abc", "abcd", mcPatternEnded},
        {"abc", "ab", mcTextEnded},
        {"abd", "abc", mcCharDiffers},
        {"ABC", "abc", mcMatch},
        {"a*", "a", mcMatch},
        {"*", "", mcMatch},
        {"a*c", "abxc", mcMatch},
        {"a*c", "abxd", mcTextEnded},
        {"x*?", "xy", mcMatch},
        {"*?", "", mcTextEnded},
        {"<a-c>*", "banana", mcMatch},
        {"<!a-c>*", "banana", mcFailedSet},
        {"<^a-c>*", "zebra", mcMatch},
        {"<c-a>x", "bx", mcMatch},
        {"<abc>", "b", mcMatch},
        {"<!abc>", "d", mcMatch},
        {"<>x", "x", mcFailedSet},
        {"<a-c", "a", mcFailedSet},
        {"*<0-9>", "123", mcMatch},
        {"*<0-9>", "12a", mcTextEnded},
        {"*<!0-9>", "abc", mcMatch},
        {"*<a-z>.txt", "notes.txt", mcMatch},
    };
    // SCOPED_TRACE names the failing row; IsMatch must be true exactly when the code is mcMatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.text);
        EXPECT_EQ(MatchPattern(c.pattern, c.text), c.code);
        EXPECT_EQ(IsMatch(c.pattern, c.text), c.code == mcMatch);
    }
}

}  // namespace
}  // namespace ziplib
