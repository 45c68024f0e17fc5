#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/SampleReport.h"
#include "tests/support/BuildFiles.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using testing::SampleReport;

std::string ReportWithId(const std::string& id, bool withAssembler = true) {
    SampleReport report;
    report.exceptionId = id;
    report.withAssembler = withAssembler;
    report.withCpu = withAssembler;
    return report.Text();
}

std::string FileText(const std::wstring& path) { return testing_support::ReadWholeFile(path); }

// What a report reads back as from the log: the field values the log finds by
// and the text itself apart from the line breaks at its end.
void ExpectSameReport(const TLogFile& log, int index, const std::string& text) {
    SCOPED_TRACE(index);
    std::string expected = text;
    while (!expected.empty() && (expected.back() == '\r' || expected.back() == '\n')) expected.pop_back();
    EXPECT_EQ(log.Item(index), expected + "\r\n\r\n\r\n");
    EXPECT_EQ(log.GetItemValue("1.3", index), "1.0.0.5");
}

TEST(LogFileTest, ReportsOfEveryShapeReadBackAsWritten) {
    testing::TestFolder folder(L"logfile");
    const std::string name = folder.Cp936(L"Report.rvl");
    const std::vector<std::string> reports = {ReportWithId("0001"), ReportWithId("0002", false),
                                              ReportWithId("0003"), ReportWithId("0004", false)};
    {
        TLogFile log(name, false);
        for (const std::string& report : reports) log.AddItem(report, -1);
        log.Save();
    }
    const std::string stored = FileText(folder.path() + L"\\Report.rvl");
    // Each report is followed by exactly four line breaks, whatever it ends with.
    EXPECT_EQ(stored.find("\r\n\r\n\r\n\r\n\r\n"), std::string::npos);
    TLogFile log(name, true);
    ASSERT_EQ(log.GetCount(), 4);
    for (int i = 0; i < 4; ++i) {
        ExpectSameReport(log, i, reports[static_cast<size_t>(i)]);
        EXPECT_EQ(log.Item(i).rfind("Ravelin 6.0.12\r\n", 0), 0u) << "report " << i << " starts with its version line";
    }
    EXPECT_EQ(log.GetText(), stored);
}

TEST(LogFileTest, LoadsWhatItCanRecognise) {
    const std::string report = ReportWithId("00AA");
    const struct {
        const char* name;
        std::string text;
        int count;
    } cases[] = {
        {"empty", "", 0},
        {"five bytes", "-\r\n|x", 0},
        {"text without a table is dropped", "just a note\r\n\r\n\r\n\r\n" + report, 1},
        {"lone LF line breaks", [&] {
             std::string lf;
             for (char c : report + "\r\n\r\n\r\n\r\n" + report) {
                 if (c != '\r') lf += c;
             }
             return lf;
         }(), 2},
        {"separator runs longer than four", report + "\r\n\r\n\r\n\r\n\r\n\r\n" + report + "\r\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLogFile log;
        log.LoadFromText(c.text);
        EXPECT_EQ(log.GetCount(), c.count);
        for (int i = 0; i < log.GetCount(); ++i) ExpectSameReport(log, i, report);
    }
}

TEST(LogFileTest, AddItemKeepsTheNewest) {
    TLogFile log;
    for (const char* id : {"0001", "0002", "0003"}) log.AddItem(ReportWithId(id), 3);
    log.AddItem(ReportWithId("0004"), 3);
    ASSERT_EQ(log.GetCount(), 3);
    EXPECT_EQ(log.GetItemValue("2.7", 0), "0002");
    EXPECT_EQ(log.GetItemValue("2.7", 2), "0004");
    log.AddItem(ReportWithId("0005"), 1);
    ASSERT_EQ(log.GetCount(), 1);
    EXPECT_EQ(log.GetItemValue("2.7", 0), "0005");
    EXPECT_EQ(log.FindItem({"2.7"}, {"0005"}), 0);
    EXPECT_EQ(log.FindItem({"2.7", "3.1"}, {"FFFF", "alice"}), 0);
    EXPECT_EQ(log.FindItem({"2.7"}, {"0004"}), -1);
    EXPECT_EQ(log.GetItemValue("9.9", 0), "");
    EXPECT_EQ(log.GetItemValue("2.7", 5), "");
}

// Values written into a report and read back give the same text: colons and
// ": " inside values, "." at the ends of lines, lines of dots, blank lines.
TEST(LogFileTest, ValuesReadBackAsWritten) {
    const char* values[] = {
        "Then: wait.",
        "C:\\x\\y.txt",
        "first line.\r\nThen: wait.\r\n.starts with a point\r\n\r\n.\r\n..\r\nC:\\x: y",
        "\xD6\xD0\xCE\xC4\xB4\xED\xCE\xF3: \xCE\xC4\xBC\xFE\r\n\xB5\xDA\xB6\xFE\xD0\xD0.",  // code page 936
        "  indented\r\n    further\r\nback",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        SampleReport sample;
        sample.message = value;
        TLogFile log;
        log.AddItem(sample.Text(), -1);
        std::string expected = value;
        expected.erase(0, expected.find_first_not_of(' '));
        EXPECT_EQ(log.GetItemValue("2.6", 0), expected);
        EXPECT_EQ(log.GetItemValue("2.7", 0), "31C3") << "the next field still follows";
        EXPECT_EQ(log.FindItem({"2.6"}, {value}), 0);

        log.SetItemValue("2.9", 0, value, "Status");
        EXPECT_EQ(log.GetItemValue("2.9", 0), expected);
        EXPECT_EQ(log.GetItemValue("2.10", 0), "") << "the empty note stays empty";
        log.SetItemValue("2.11", 0, value, "Added");
        EXPECT_EQ(log.GetItemValue("2.11", 0), expected);
        EXPECT_EQ(log.GetItemValue("3.1", 0), "alice");
    }
}

TEST(LogFileTest, CountsRepeatsInPlace) {
    testing::TestFolder folder(L"logcount");
    const std::string name = folder.Cp936(L"Report.rvl");
    const struct {
        const char* stored;
        const char* next;
    } cases[] = {{"1", "2"},
                 {"9", "10"},
                 {"abc", "2"},
                 {"", "2"},
                 {"2147483646", "2147483647"},
                 {"2147483647", "2147483647"},
                 {"99999999999", "2147483647"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        SampleReport sample;
        sample.count = c.stored;
        {
            TLogFile log(name, false);
            log.AddItem(ReportWithId("0001"), 1);
            log.AddItem(sample.Text(), -1);
            log.Save();
        }
        const std::string before = FileText(folder.path() + L"\\Report.rvl");
        {
            TLogFile log(name, false);
            EXPECT_FALSE(CheckExceptionInLog(log, "7777", true));
            EXPECT_TRUE(CheckExceptionInLog(log, "31C3", true));
        }
        TLogFile log(name, true);
        EXPECT_EQ(log.GetItemValue("2.8", 1), c.next);
        EXPECT_EQ(log.GetItemValue("2.8", 0), "1") << "the other report is untouched";
        // Only the count's line changed: the fields around it stay as they were.
        const std::string after = FileText(folder.path() + L"\\Report.rvl");
        const size_t at = before.rfind("  2.8 Count ");
        const size_t lineEnd = before.find("\r\n", at);
        EXPECT_EQ(after.substr(0, at), before.substr(0, at));
        EXPECT_EQ(after.substr(after.find("\r\n", at)), before.substr(lineEnd));
    }
}

// A field is read from a field line of the report's header: neither a value
// line that looks like one (written now, or by an older version without its
// ": ") nor a line after the header hides the real field.
TEST(LogFileTest, FieldsAreReadFromTheHeaderOnly) {
    const auto insertAfterLine = [](std::string text, const std::string& lineStart, const std::string& line) {
        const size_t end = text.find("\r\n", text.find(lineStart));
        return text.insert(end, "\r\n" + line);
    };
    SampleReport forging;
    forging.message = "Failed\r\n 2.7 ID: 0BAD\r\n 2.8 Count: 9";
    const std::string sample = SampleReport().Text();
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"message lines that read like fields", forging.Text()},
        {"an older version's field-like line without its \": \"",
         insertAfterLine(sample, "  2.6 Message", "  2.7 id        :0BAD")},
        {"a field-like line in a table", insertAfterLine(sample, "Modules Information:", "  2.7 ID: 0BAD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLogFile log;
        log.LoadFromText(c.text);
        ASSERT_EQ(log.GetCount(), 1);
        EXPECT_EQ(log.GetItemValue("2.7", 0), "31C3");
        EXPECT_EQ(log.FindItem({"2.7"}, {"31C3"}), 0);
        EXPECT_EQ(log.FindItem({"2.7"}, {"0BAD"}), -1);
        log.SetItemValue("2.8", 0, "2", "Count");
        EXPECT_EQ(log.GetItemValue("2.8", 0), "2");
        EXPECT_EQ(log.GetItemValue("2.7", 0), "31C3");
    }
}

// A log a fuzzer made: in its second report the count's line runs straight
// into a table ("  2.8 Count : 7---", then "|---"). Raising the count once
// replaced the end of the table's rule, and the report, left without a
// table, was lost at the next load.
TEST(LogFileTest, ChangesToAFieldStayOutOfTheTables) {
    TLogFile log;
    log.LoadFromText(FileText(testing_support::BuildFile(HOSTILE_LOG "/field-runs-into-table.rvl")));
    ASSERT_EQ(log.GetCount(), 2);
    const int index = log.FindItem({"2.7"}, {"31C3"});
    ASSERT_EQ(index, 1);
    log.SetItemValue("2.8", index, "8", "Count");
    log.SetItemValue("2.12", index, "added", "Note");
    TLogFile again;
    again.LoadFromText(log.GetText());
    EXPECT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetText(), log.GetText());
}

TEST(LogFileTest, AMissingCountIsAddedToItsSection) {
    SampleReport sample;
    TLogFile log;
    log.AddItem(sample.Text(), -1);
    log.SetItemValue("3.4", 0, "b@example.org", "Email");
    EXPECT_EQ(log.GetItemValue("3.4", 0), "b@example.org");
    EXPECT_NE(log.Item(0).find("  3.1 ID: alice\r\n  3.4 Email: b@example.org\r\n\r\n"), std::string::npos)
        << log.Item(0);
    const std::string unchanged = log.Item(0);
    log.SetItemValue("8.1", 0, "x", "Nowhere");
    EXPECT_EQ(log.Item(0), unchanged);
}

TEST(LogFileTest, ReadsOnlyTheNewestReportsItIsAskedFor) {
    testing::TestFolder folder(L"logtail");
    const std::string name = folder.Cp936(L"Report.rvl");
    {
        TLogFile log(name, false);
        for (int i = 0; i < 200; ++i) log.AddItem(ReportWithId(std::to_string(1000 + i), i % 2 == 0), -1);
        log.Save();
    }
    for (int keep : {1, 3, 150, 199, 200, 500}) {
        SCOPED_TRACE(keep);
        TLogFile log(name, true, keep);
        const int expected = std::min(keep, 200);
        ASSERT_EQ(log.GetCount(), expected);
        for (int i = 0; i < expected; ++i) {
            EXPECT_EQ(log.GetItemValue("2.7", i), std::to_string(1000 + 200 - expected + i));
        }
    }
}

// A report of about `megabytes` MB: padding lines after its CPU section.
std::string LargeReport(const std::string& id, size_t megabytes) {
    std::string report = ReportWithId(id);
    const std::string line = std::string(62, 'p') + "\r\n";
    report.reserve(report.size() + (megabytes << 20));
    while (report.size() < (megabytes << 20)) report += line;
    return report;
}

// A log opened for writing whose newest reports asked for lie beyond the
// 16 MB read is moved aside whole and started afresh with the reports that
// were read; opened read-only, it gives those reports and stays where it is.
// (A log that opens but cannot be read is set aside the same way; Wine does
// not refuse reads of a locked range, so no test here makes one.)
TEST(LogFileTest, ALogTooLargeIsSetAsideAndStartedAfresh) {
    testing::TestFolder folder(L"logaside");
    const std::wstring path = folder.path() + L"\\Report.rvl";
    const std::wstring aside = folder.path() + L"\\Report.oversize.rvl";
    const std::string name = folder.Cp936(L"Report.rvl");
    const std::string bareLines = [] {
        std::string text = "Ravelin 6.0.12\n\nCall Stack Information:\n-\n|x|\n";
        while (text.size() < (20u << 20)) text += "one line of a report that never ends\n";
        return text;
    }();
    const std::string threeLarge = LargeReport("0001", 6) + "\r\n\r\n\r\n\r\n" + LargeReport("0002", 6) +
                                   "\r\n\r\n\r\n\r\n" + LargeReport("0003", 6) + "\r\n\r\n\r\n\r\n";
    const struct {
        const char* name;
        const std::string& text;
        int keepNewest;
        bool setAside;
        std::vector<std::string> ids;
    } cases[] = {
        {"one report of bare-LF lines larger than what is read", bareLines, 32, true, {}},
        {"the newest reports asked for lie beyond what is read", threeLarge, 3, true, {"0002", "0003"}},
        {"the newest reports asked for lie within what is read", threeLarge, 2, false, {"0002", "0003"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(aside.c_str());
        testing::WriteWholeFile(path, c.text);
        EXPECT_EQ(TLogFile(name, true, c.keepNewest).GetCount(), static_cast<int>(c.ids.size()));
        {
            TLogFile log(name, false, c.keepNewest);
            ASSERT_EQ(log.GetCount(), static_cast<int>(c.ids.size()));
            for (size_t i = 0; i < c.ids.size(); ++i) {
                EXPECT_EQ(log.GetItemValue("2.7", static_cast<int>(i)), c.ids[i]);
            }
            log.AddItem(ReportWithId("0004"), c.keepNewest);
            log.Save();
        }
        if (c.setAside) {
            EXPECT_EQ(FileText(aside), c.text);
        } else {
            EXPECT_EQ(GetFileAttributesW(aside.c_str()), INVALID_FILE_ATTRIBUTES);
        }
        const TLogFile log(name, true);
        ASSERT_EQ(log.GetCount(), std::min(static_cast<int>(c.ids.size()) + 1, c.keepNewest));
        EXPECT_EQ(log.GetItemValue("2.7", log.GetCount() - 1), "0004");
    }
}

// The log's name is code page 936 text; its errors name it in UTF-8, as every
// what() does, whatever the machine's code page.
TEST(LogFileTest, ItsErrorsNameItInUtf8) {
    testing::TestFolder folder(L"logname");
    const std::wstring path = folder.path() + L"\\崩溃报告.rvl";
    const std::string name = framework::WideToCp936(path);
    testing::WriteWholeFile(path, ReportWithId("0001") + "\r\n\r\n\r\n\r\n");
    const TLogFile readOnly(name, true);
    try {
        readOnly.Save();
        ADD_FAILURE() << "a log opened read-only was saved";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "The log " + framework::WideToUtf8(path) + " was opened read-only.");
    }
}

TEST(LogFileTest, ALogOfAnotherVersionIsMovedAside) {
    testing::TestFolder folder(L"logversion");
    const std::string name = folder.Cp936(L"Report.rvl");
    {
        TLogFile log(name, false);
        log.AddItem(ReportWithId("0001"), -1);
        log.Save();
    }
    EXPECT_FALSE(RetireLogOfOtherVersion(name, "1.0.0.5"));
    EXPECT_TRUE(RetireLogOfOtherVersion(name, "2.0.0.0"));
    EXPECT_EQ(GetFileAttributesW((folder.path() + L"\\Report.rvl").c_str()), INVALID_FILE_ATTRIBUTES);
    TLogFile old(folder.Cp936(L"Report.old.rvl"), true);
    EXPECT_EQ(old.GetCount(), 1);
    TLogFile fresh(name, false);
    EXPECT_EQ(fresh.GetCount(), 0);
    EXPECT_FALSE(RetireLogOfOtherVersion(folder.Cp936(L"Missing.rvl"), "2.0.0.0"));
}

}  // namespace
}  // namespace crashreport
