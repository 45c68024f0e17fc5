/*
 * Checks how answers from the dialogs are merged into the report texts, and how the user's email
 * is validated and replaced. SampleReport builds a ReportText made of GeneralText, a CR LF and the
 * rest, and the add functions keep that shape. New sections go to the end of GeneralText, and
 * ReportText, OriginalReportText and SendText are all replaced by the rebuilt report.
 */
#include "crashreport/dialogs/EDialogReport.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

// A report shaped as the handler builds it: the general part, a CR LF, then
// the rest.
TDialogReport SampleReport() {
    TDialogReport report;
    report.GeneralText =
        "Ravelin 6.0.12\r\n\r\n"
        "User:\r\n------------------------------\r\n"
        "  3.1 ID   : alice\r\n"
        "  3.3 Email: user@example.com\r\n";
    report.ReportText = report.GeneralText + "\r\nCall Stack Information:\r\n";
    report.OriginalReportText = report.ReportText;
    report.SendText = "stale";
    return report;
}

TEST(DialogReportTest, ReproduceTextBecomesSectionEightAfterTheGeneralPart) {
    TDialogReport report = SampleReport();
    const std::string general = report.GeneralText;
    // The section is numbered 8, and its dash line is as long as the longest item line: "  8.1 :
    // Click twice" has 19 characters, so there are 19 dashes.
    AddReproduceTextToReport(report, "Request", "Click twice");

    const std::string section = "Request:\r\n-------------------\r\n  8.1 : Click twice\r\n";
    EXPECT_EQ(report.ReportText, general + "\r\n" + section + "\r\nCall Stack Information:\r\n");
    EXPECT_EQ(report.OriginalReportText, report.ReportText);
    EXPECT_EQ(report.SendText, report.ReportText);
    EXPECT_EQ(report.GeneralText, general + "\r\n" + section);

    // The next section follows the first, and the report still reads
    // general part, CR LF, rest.
    AddCustomDataToReport(report, 8, "Custom", {" key = value ", "bare"});
    EXPECT_EQ(report.ReportText.substr(0, report.GeneralText.size() + 2), report.GeneralText + "\r\n");
    EXPECT_NE(report.GeneralText.find("Request:"), std::string::npos);
    EXPECT_LT(report.GeneralText.find("Request:"), report.GeneralText.find("Custom:"));
    EXPECT_NE(report.GeneralText.find("  9.1 key : value\r\n"), std::string::npos) << report.GeneralText;
    EXPECT_NE(report.GeneralText.find("  9.2 bare: \r\n"), std::string::npos) << report.GeneralText;
}

// Lines of a comment that look like field lines, with or without a colon,
// stay lines of the comment.
TEST(DialogReportTest, ACommentThatLooksLikeFieldsReachesTheReport) {
    TDialogReport report = SampleReport();
    // The dash line is 24 long, the width of the first item line. Later lines get eight spaces in
    // place of "  8.1 : " before their own text, and leading spaces in the answer stay.
    AddReproduceTextToReport(report, "Request", " 1.1 open a file\r\n 2.0 required");
    const std::string section = "Request:\r\n------------------------\r\n"
                                "  8.1 :  1.1 open a file\r\n"
                                "         2.0 required\r\n";
    EXPECT_NE(report.ReportText.find("\r\n" + section + "\r\nCall Stack Information:"), std::string::npos)
        << report.ReportText;
}

TEST(DialogReportTest, EmptyAnswersAddNothing) {
    TDialogReport report = SampleReport();
    // Empty text or an empty list leaves every text unchanged, SendText included.
    const TDialogReport before = report;
    AddReproduceTextToReport(report, "Request", "");
    AddCustomDataToReport(report, 8, "Custom", {});
    EXPECT_EQ(report.ReportText, before.ReportText);
    EXPECT_EQ(report.GeneralText, before.GeneralText);
    EXPECT_EQ(report.SendText, "stale");
}

TEST(DialogReportTest, EmailValidity) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"a@b.c", true},      {"first.last@host", true}, {"host.example@", true}, {"a@b", false},
        {"a.b", false},       {"", false},                {"@.", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidEmail(c.text), c.valid) << c.text;
}

TEST(DialogReportTest, ReplacesTheEmailFieldOnly) {
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"field in the middle", "x\r\n  3.2 Name : n\r\n  3.3 Email: old@x.y\r\n  3.4 Company: c\r\n",
         "x\r\n  3.2 Name : n\r\n  3.3 Email: me@home.org\r\n  3.4 Company: c\r\n"},
        {"empty value", "x\r\n  3.3 Email: \r\n", "x\r\n  3.3 Email: me@home.org\r\n"},
        {"no field", "x\r\n  3.4 Email: old\r\n", "x\r\n  3.4 Email: old\r\n"},
        {"no line end after the value", "x\r\n  3.3 Email: old", "x\r\n  3.3 Email: old"},
        {"no separator", "x\r\n  3.3 Email old\r\n", "x\r\n  3.3 Email old\r\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        ReplaceUserEmailField(text, "me@home.org");
        EXPECT_EQ(text, c.expected) << c.name;
    }

    TDialogReport report = SampleReport();
    SetReportUserEmail(report, "me@home.org");
    // SendText starts as "stale" with no email line, yet it is expected to carry the new field, so
    // it is rebuilt from the report rather than only edited.
    for (const std::string* text : {&report.GeneralText, &report.ReportText, &report.OriginalReportText, &report.SendText}) {
        EXPECT_NE(text->find("  3.3 Email: me@home.org\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace crashreport
