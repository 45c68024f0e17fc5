/*
 * Tests how TLogItem lays out its text. AddSection starts a numbered section, and AddValue adds a
 * numbered field to the current section. GetText or Text then renders everything: section titles
 * with a dash rule under them, fields as "section.field", captions padded so the colons line up,
 * and CRLF line ends. Each layout case builds a fresh item through a lambda and compares the whole
 * text. Two further tests cover numbering from an initial section, with Clear, and the
 * FormatLogValue/ReadLogValue round trip.
 */
#include "crashreport/log/ELogItem.h"

#include <gtest/gtest.h>

#include <functional>

namespace crashreport {
namespace {

// A rule line of `width` "-".
std::string Rule(size_t width) { return std::string(width, '-') + "\r\n"; }

TEST(LogItemTest, LaysOutSections) {
    const struct {
        const char* name;
        std::function<void(TLogItem&)> build;
        std::string text;
    } cases[] = {
        {"colons aligned, rule as wide as the widest line",
         [](TLogItem& log) {
             // Rule(39) comes from the widest line, "  1.1 Start Date      : Mon, 1 Mar 2021".
             // That is 6 for the indent and number, 16 for the caption padded to the width of
             // "Name/Description", 2 for ": " and 15 for the date.
             log.AddSection("Application");
             log.AddValue("Start Date", "Mon, 1 Mar 2021");
             log.AddValue("Name/Description", "App.exe");
             log.AddSection("Exception");
             log.AddValue("ID", "31C3");
         },
         "Application:\r\n" + Rule(39) +
         "  1.1 Start Date      : Mon, 1 Mar 2021\r\n"
         "  1.2 Name/Description: App.exe\r\n"
         "\r\n"
         "Exception:\r\n" + Rule(14) +
         "  2.1 ID: 31C3\r\n"},
        {"hidden fields keep their numbers; a section of hidden fields disappears",
         [](TLogItem& log) {
             log.AddSection("User");
             log.AddValue("ID", "alice");
             log.AddValue("Name", "hidden", false);
             log.AddValue("Email", "a@example.org");
             log.AddSection("Network");
             log.AddValue("IP Address", "10.0.0.1", false);
             log.AddSection("Computer");
             log.AddValue("Name", "PC");
         },
         "User:\r\n" + Rule(26) +
         "  1.1 ID   : alice\r\n"
         "  1.3 Email: a@example.org\r\n"
         "\r\n"
         "Computer:\r\n" + Rule(14) +
         "  3.1 Name: PC\r\n"},
        {"a last section without fields",
         [](TLogItem& log) {
             // The empty last section prints no title or rule, but the blank line that separates
             // sections after General remains. Rule(10) is "  1.1 A: 1".
             log.AddSection("General");
             log.AddValue("A", "1");
             log.AddSection("Empty");
         },
         "General:\r\n" + Rule(10) +
         "  1.1 A: 1\r\n"
         "\r\n"},
        {"multi-line values continue at the value column, blank lines as \".\", \": \" as \":_\"; colons inside "
         "values stay where they are",
         [](TLogItem& log) {
             // The value column is 6 + 7 ("Message") + 2 = 15. CRLF, lone LF and lone CR each end
             // a line, and the trailing CR gives a last empty line, shown as ".". Only a
             // multi-line value turns ": " into ":_". Rule(25) is the first line: 15 + 10.
             log.AddSection("Exception");
             log.AddValue("Message", "Error: bad\r\n\r\nsee: C:\\x\nend\r");
             log.AddValue("Single", "a: b");
         },
         "Exception:\r\n" + Rule(25) +
         "  1.1 Message: Error:_bad\r\n"
         "               .\r\n"
         "               see:_C:\\x\r\n"
         "               end\r\n"
         "               .\r\n"
         "  1.2 Single : a: b\r\n"},
        {"a continuation line that looks like a title stays in its section",
         [](TLogItem& log) {
             // The rule counts continuation lines too. "  1.1 Message: Failed" is 21 characters,
             // but the continuation line with "Reason:" is 15 + 7 = 22, hence Rule(22).
             log.AddSection("Exception");
             log.AddValue("Message", "Failed\r\nReason:");
             log.AddSection("User");
             log.AddValue("ID", "bob");
         },
         "Exception:\r\n" + Rule(22) +
         "  1.1 Message: Failed\r\n"
         "               Reason:\r\n"
         "\r\n"
         "User:\r\n" + Rule(13) +
         "  2.1 ID: bob\r\n"},
        {"value lines that look like field lines, with a colon or without, stay value lines; a caption's "
         "line break becomes a blank",
         [](TLogItem& log) {
             // The caption's CRLF becomes a space, so "Line Break" (10) sets the value column at
             // 18. The line with " 2.0 required" is then 18 + 13 = 31, the widest, hence Rule(31).
             log.AddSection("Exception");
             log.AddValue("Message", "Failed\r\n 2.0 required\r\n 2.7 id:x");
             log.AddValue("Line\r\nBreak", "y");
         },
         "Exception:\r\n" + Rule(31) +
         "  1.1 Message   : Failed\r\n"
         "                   2.0 required\r\n"
         "                   2.7 id:x\r\n"
         "  1.2 Line Break: y\r\n"},
        {"a comment of one line that looks like a field line",
         [](TLogItem& log) {
             // An empty caption leaves just ": " after the number. The single-line value is kept
             // as is, so the line is 6 + 0 + 2 + 16 = 24.
             log.AddSection("Reproduce");
             log.AddValue("", " 1.1 open a file");
         },
         "Reproduce:\r\n" + Rule(24) +
         "  1.1 :  1.1 open a file\r\n"},
        {"nothing added", [](TLogItem&) {}, ""},
    };
    // Each case gets a new TLogItem, so numbering restarts at 1. SCOPED_TRACE names the case in
    // any failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLogItem log;
        c.build(log);
        EXPECT_EQ(log.GetText(), c.text);
    }
}

TEST(LogItemTest, NumbersFromTheInitialSectionAndClearStartsAgain) {
    // With an initial section of 6, the first added section is numbered 7. Text() is expected to
    // give a one-dash rule and no final CRLF, unlike GetText above.
    TLogItem log(6);
    log.AddSection("Custom Information");
    log.AddValue("Key", "value");
    EXPECT_EQ(log.Text(), "Custom Information:\r\n-\r\n  7.1 Key: value");
    // Clear keeps the initial section number, so the next section is again 7.
    log.Clear();
    log.AddSection("Again");
    log.AddValue("Key", "value");
    EXPECT_EQ(log.Text(), "Again:\r\n-\r\n  7.1 Key: value");
}

// What FormatLogValue writes, ReadLogValue gives back: the marks that keep
// value lines from reading as field lines or section ends are undone exactly.
TEST(LogItemTest, ValuesReadBackAsWritten) {
    // The values cover colons followed by a space, leading and trailing points, lines that are
    // only points, blank lines, and lone LF and CR.
    const char* values[] = {
        "single line: with a colon.",
        "two lines\r\nThen: wait.",
        ".leading and trailing points.\r\n.\r\n..\r\n\r\nC:\\x: y",
        "lone LF\nand lone CR\rend",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        std::string expected = value;
        // The expected text has every lone CR or LF turned into CRLF. After each break `at` moves
        // past both characters. For example, "LF\nand" replaces the LF at 2 and resumes at 4, and
        // an existing CRLF is skipped whole.
        for (size_t at = 0; (at = expected.find_first_of("\r\n", at)) != std::string::npos; at += 2) {
            if (expected.compare(at, 2, "\r\n") != 0) expected.replace(at, 1, "\r\n");
        }
        // The round trip is checked at indent 1 and at indent 15, the value column that "Message"
        // gives in the layout tests.
        for (size_t indent : {1u, 15u}) EXPECT_EQ(ReadLogValue(FormatLogValue(value, indent), indent), expected);
    }
}

}  // namespace
}  // namespace crashreport
