#pragma once

#include <string>
#include <string_view>
#include <vector>

// The reports of a text log in memory (ELogFile.h keeps them in a file):
// whole report texts (8-bit, code page 936, CR LF), the newest last, each
// ending in three line breaks, and the numbered fields of their headers
// found, read and changed in place.
namespace crashreport {

class TLogReports {
public:
    // Loads the reports of a log's text in place of the present ones.
    void LoadFromText(std::string text);

    // Adds a report; with `maxCount` other than -1 the oldest reports are
    // dropped first so that at most `maxCount` remain with the new one.
    void AddItem(std::string_view text, int maxCount);
    // Index of the first report in which one of `keys` has the matching
    // entry of `values`; -1 when none.
    int FindItem(const std::vector<std::string>& keys, const std::vector<std::string>& values) const;
    // The value of field `key` ("2.8") in report `index`; '' when either
    // does not exist.
    std::string GetItemValue(std::string_view key, int index) const;
    // Replaces the value of field `key` in report `index`; a missing field is
    // added below the last field numbered 1 to 19 of its section, as
    // "<key> <caption>: <value>" aligned with that field. A report without
    // such a section is left unchanged.
    void SetItemValue(std::string_view key, int index, std::string_view value, std::string_view caption);
    int GetCount() const { return static_cast<int>(reports_.size()); }
    // One report, ending with three line breaks.
    const std::string& Item(int index) const { return reports_.at(static_cast<size_t>(index)); }
    // The log's text as the file holds it.
    std::string GetText() const;

    // The password of the enciphered names in call-stack rows, used by the
    // XML form.
    std::string Password;

protected:
    std::vector<std::string> reports_;
};

// The reports of log text as read (any line breaks): a run of four or more
// line breaks ends a report, and only pieces holding a table (a rule line
// followed by a row: "-", CR, LF, "|") count as reports. With `dropFirst`
// the text before the first run is left out (the text is a file's end, which
// may begin inside a report).
std::vector<std::string> SplitReports(std::string_view text, bool dropFirst);

// A stored count as a number: 1 when it is none, the largest count
// (2147483647) when it is larger.
int StoredCount(std::string_view stored);

}  // namespace crashreport
