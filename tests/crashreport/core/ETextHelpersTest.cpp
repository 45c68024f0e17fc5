/*
 * Checks the small text helpers on fixed inputs. It covers control-character replacement and right
 * padding, and duration wording. It also covers HTML and RTF escaping, RFC 822 and sortable dates
 * from fractional day counts, and hex text with a minimum width.
 */
#include "crashreport/core/ETextHelpers.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(TextHelpersTest, SimpleConversions) {
    EXPECT_EQ(IfThenStr(true, "x"), "x");
    EXPECT_EQ(IfThenStr(false, "x"), "");

    // A run of control characters collapses to one space, as "\r\n\t" shows. A lone control at
    // either end still leaves a space.
    const struct {
        const char* text;
        const char* expected;
    } controls[] = {
        {"a\r\n\tb", "a b"}, {"\x01" "a\x1f", " a "}, {"a b", "a b"}, {"", ""}, {"a\nb\nc", "a b c"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RemoveControlChars(c.text), c.expected);
    }

    // PadRight only pads, so longer text comes back whole.
    EXPECT_EQ(PadRight("ab", 5), "ab   ");
    EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
}

TEST(TextHelpersTest, DurationNamesEveryNonZeroPartAndAlwaysTheSeconds) {
    // Day, hour and minute parts appear only when non-zero, with a singular form for 1. Seconds
    // always appear, and zero is written "0 second". 1/24 of a day must give exactly one hour, so
    // the conversion has to round away the float shortfall rather than truncate it.
    const struct {
        double days;
        const char* expected;
    } cases[] = {
        {0.5, "12 hours, 0 second"},
        {2.0, "2 days, 0 second"},
        {0.0, "0 second"},
        {1.0 / 24, "1 hour, 0 second"},  // not 59 minutes, 59 seconds
        {1.0 + 1.0 / 24 + 1.0 / 1440 + 1.0 / 86400, "1 day, 1 hour, 1 minute, 1 second"},
        {3.0 / 1440 + 45.0 / 86400, "3 minutes, 45 seconds"},
        {2.0 / 86400, "2 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DurationToText(c.days), c.expected);
    }
}

TEST(TextHelpersTest, HtmlAndRtfEscapes) {
    // HTML turns each space of a double space into &nbsp; but leaves a single space as it is. Only
    // CR LF counts as a line break. RTF escapes only the backslash and the braces.
    const struct {
        const char* text;
        const char* html;
        const char* rtf;
    } cases[] = {
        {"a  b", "a&nbsp;&nbsp;b", "a  b"},
        {"<&>", "&lt;&amp;&gt;", "<&>"},
        {"\"q\" 'a'", "&quot;q&quot; &#039;a&#039;", "\"q\" 'a'"},
        {"l1\r\nl2", "l1<br>\r\nl2", "l1\\par\r\nl2"},
        {"{\\x}", "{\\x}", "\\{\\\\x\\}"},
        {"&lt;", "&amp;lt;", "&lt;"},  // an entity in the text is shown, not taken
        {"a\nb", "a\nb", "a\nb"},      // a lone LF is no line break
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToHTML(c.text), c.html);
        EXPECT_EQ(TextToRTF(c.text), c.rtf);
    }
}

TEST(TextHelpersTest, Rfc822DateKeepsTheZoneMinutes) {
    // 2015-03-03 14:05:09 is day 42066.
    const double march3 = 42066 + (14 * 3600 + 5 * 60 + 9) / 86400.0;
    // The offset is in minutes east: 330 gives +0530 and -210 gives -0330. Day 51195 falls on the
    // 2040 leap day, and 42369.999999999 rounds up to the next midnight.
    const struct {
        double time;
        int offset;
        const char* expected;
    } cases[] = {
        {march3, 480, "Tue, 3 Mar 2015 14:05:09 +0800"},
        {march3, 0, "Tue, 3 Mar 2015 14:05:09 +0000"},
        {march3, 330, "Tue, 3 Mar 2015 14:05:09 +0530"},
        {march3, 345, "Tue, 3 Mar 2015 14:05:09 +0545"},
        {march3, -210, "Tue, 3 Mar 2015 14:05:09 -0330"},
        {march3, -600, "Tue, 3 Mar 2015 14:05:09 -1000"},
        {2.0, 0, "Mon, 1 Jan 1900 00:00:00 +0000"},
        {36951.0 - 1.0 / 86400, 0, "Wed, 28 Feb 2001 23:59:59 +0000"},
        {51195.0, 60, "Wed, 29 Feb 2040 00:00:00 +0100"},
        {42369.999999999, 0, "Fri, 1 Jan 2016 00:00:00 +0000"},  // rounds to midnight, next day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DateTimeToRFC822(c.time, c.offset), c.expected);
    }
}

TEST(TextHelpersTest, HexText) {
    // The default width is 8 digits, and width never cuts a value: 0x123456789 still prints 9
    // digits at width 8.
    EXPECT_EQ(HexText(0x0040100A), "0040100A");
    EXPECT_EQ(HexText(0xAB, 2), "AB");
    EXPECT_EQ(HexText(0x7C800000, 10), "007C800000");
    EXPECT_EQ(HexText(0x123456789ull, 8), "123456789");
}

TEST(TextHelpersTest, SortableDateTime) {
    EXPECT_EQ(DateTimeToSortableText(42066 + (14 * 3600 + 5 * 60 + 9) / 86400.0), "2015-03-03 14:05:09");
    EXPECT_EQ(DateTimeToSortableText(2.0), "1900-01-01 00:00:00");
    EXPECT_EQ(DateTimeToSortableText(42369.999999999), "2016-01-01 00:00:00");
}

}  // namespace
}  // namespace crashreport
