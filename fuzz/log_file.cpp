// A report log read back: the whole file, or its end as the newest reports
// are read (which may begin inside a report), then what saving a repeated
// exception does: the report found by its Exception ID, its count read,
// raised and written back, and the log's text rebuilt.
#include "crashreport/log/ELogReports.h"

#include <climits>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    crashreport::SplitReports(text, true);
    crashreport::TLogReports log;
    log.LoadFromText(text);
    if (log.GetCount() == 0) return 0;
    const int last = log.GetCount() - 1;
    const std::string id = log.GetItemValue("2.7", last);
    const int index = log.FindItem({"2.7"}, {id});
    // An Exception ID as the reporter writes them (hexadecimal digits) is
    // found again.
    const bool written = !id.empty() && id.find_first_not_of("0123456789ABCDEF") == std::string::npos;
    if (written && (index < 0 || index > last)) __builtin_trap();
    if (index < 0) return 0;
    const int count = crashreport::StoredCount(log.GetItemValue("2.8", index));
    const std::string raised = std::to_string(count == INT_MAX ? count : count + 1);
    log.SetItemValue("2.8", index, raised, "Count");
    log.SetItemValue("1.3", index, "1.0.0.6\r\nsecond line", "Version Number");
    const std::string repeated = log.Item(index);
    log.AddItem(repeated, 4);
    // The log's own text reads back to the same reports (but for line
    // breaks before a report's first line, which merge with the separator
    // before it).
    crashreport::TLogReports again;
    again.LoadFromText(log.GetText());
    if (again.GetCount() != log.GetCount()) __builtin_trap();
    const auto body = [](const std::string& report) {
        const size_t first = report.find_first_not_of("\r\n");
        return first == std::string::npos ? std::string() : report.substr(first);
    };
    for (int i = 0; i < log.GetCount(); ++i) {
        if (body(again.Item(i)) != body(log.Item(i))) __builtin_trap();
    }
    return 0;
}
