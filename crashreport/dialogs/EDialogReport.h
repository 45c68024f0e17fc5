#pragma once

#include <string>
#include <string_view>
#include <vector>

// The texts of the current report that the crash dialogs change: what the
// user types (the steps to reproduce, the e-mail address) and the custom data
// of the handlers go into the report before it is logged and sent. Free of
// window code.
namespace crashreport {

struct TDialogReport {
    // The general part: what the General page shows. Both report texts begin
    // with it and a CR LF; sections are inserted right there.
    std::string GeneralText;
    std::string ReportText;
    // The copy that later steps of the handler must not alter otherwise.
    std::string OriginalReportText;
    // The copy of the report text kept for sending.
    std::string SendText;
};

// Inserts `sectionText` (lines ending in CR LF) and a CR LF after the general
// part and its line break in both report texts, and extends the general part
// over it, so the General page shows it and the next section follows it.
void InsertReportSection(TDialogReport& report, std::string_view sectionText);

// A section numbered 8 titled `caption` holding `text` under an empty
// caption; nothing for an empty `text`.
void AddReproduceTextToReport(TDialogReport& report, std::string_view caption, std::string_view text);

// A section numbered `initialSection` + 1 titled `caption` with one line per
// "name=value" entry (both trimmed); nothing for an empty list.
void AddCustomDataToReport(TDialogReport& report, int initialSection, std::string_view caption,
                           const std::vector<std::string>& values);

// An address holds an "@" and a "." anywhere.
bool IsValidEmail(std::string_view text);

// Replaces the value of field "3.3" (the user's e-mail address) of a report
// text; a text without the field, or without ": " or a line end after it,
// is left unchanged.
void ReplaceUserEmailField(std::string& reportText, std::string_view email);

// The address in the general part and both report texts; the send copy
// follows the report text.
void SetReportUserEmail(TDialogReport& report, std::string_view email);

}  // namespace crashreport
