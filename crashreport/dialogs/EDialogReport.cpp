/*
 * Edits the report texts that the crash dialogs pass on. New sections are built with TLogItem and
 * spliced in right after the general part of both report texts, and the general part grows to
 * include them. The user's e-mail address is rewritten in place in all three texts. After either
 * kind of change, the send copy is reset from the report text, so it matches it.
 */
#include "crashreport/dialogs/EDialogReport.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/log/ELogItem.h"

#include <algorithm>

namespace crashreport {
namespace {

// Sections typed in the dialogs follow the report's seven sections.
constexpr int kDialogSectionBase = 7;

void InsertAfterGeneral(std::string& text, size_t generalLength, std::string_view insertion) {
    // The + 2 skips the CR LF after the general part: with a 100-character general part the
    // section goes in at offset 102, or at the end of a shorter text.
    const size_t position = std::min(generalLength + 2, text.size());
    text.insert(position, insertion);
}

}  // namespace

void InsertReportSection(TDialogReport& report, std::string_view sectionText) {
    const std::string insertion = std::string(sectionText) + "\r\n";
    // The length is taken before the general part grows, and both report texts use this same
    // offset; extending GeneralText by CR LF plus the section makes the next insertion land just
    // after this one.
    const size_t generalLength = report.GeneralText.size();
    InsertAfterGeneral(report.ReportText, generalLength, insertion);
    InsertAfterGeneral(report.OriginalReportText, generalLength, insertion);
    report.SendText = report.ReportText;
    report.GeneralText += "\r\n";
    report.GeneralText += sectionText;
}

void AddReproduceTextToReport(TDialogReport& report, std::string_view caption, std::string_view text) {
    if (text.empty()) return;
    TLogItem section(kDialogSectionBase);
    section.AddSection(caption);
    section.AddValue("", text);
    InsertReportSection(report, section.GetText());
}

void AddCustomDataToReport(TDialogReport& report, int initialSection, std::string_view caption,
                           const std::vector<std::string>& values) {
    if (values.empty()) return;
    TLogItem section(initialSection);
    section.AddSection(caption);
    for (const std::string& entry : values) {
        // Only the first '=' splits: "a = b = c" gives name "a" and value "b = c"; an entry with
        // no '=' becomes a name with an empty value.
        const size_t equals = entry.find('=');
        const std::string_view whole(entry);
        section.AddValue(Trim(whole.substr(0, equals)),
                         equals == std::string::npos ? std::string() : Trim(whole.substr(equals + 1)));
    }
    InsertReportSection(report, section.GetText());
}

bool IsValidEmail(std::string_view text) {
    // Only the presence of each character is tested, in any order.
    return text.find('@') != std::string_view::npos && text.find('.') != std::string_view::npos;
}

void ReplaceUserEmailField(std::string& reportText, std::string_view email) {
    // The label must follow a CR LF and two spaces, and only its first such occurrence is changed.
    const size_t field = reportText.find("\r\n  3.3 ");
    if (field == std::string::npos) return;
    const size_t separator = reportText.find(": ", field);
    if (separator == std::string::npos) return;
    const size_t valueStart = separator + 2;
    const size_t lineEnd = reportText.find("\r\n", valueStart);
    if (lineEnd == std::string::npos) return;
    reportText.replace(valueStart, lineEnd - valueStart, email);
}

void SetReportUserEmail(TDialogReport& report, std::string_view email) {
    ReplaceUserEmailField(report.GeneralText, email);
    ReplaceUserEmailField(report.ReportText, email);
    ReplaceUserEmailField(report.OriginalReportText, email);
    report.SendText = report.ReportText;
}

}  // namespace crashreport
