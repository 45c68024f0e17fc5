#include "crashreport/log/ELogReports.h"

#include "crashreport/log/ELogItem.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>

namespace crashreport {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kReportEnd = "\r\n\r\n\r\n";
constexpr std::string_view kTableMark = "-\r\n|";

// The line break at `at` (CR LF, a lone CR or a lone LF): its length, 0 when
// none stands there.
size_t LineBreakAt(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    return text[at] == '\n' ? 1 : 0;
}

// A lone CR and a lone LF each become CR LF.
std::string NormalizeLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size();) {
        if (const size_t length = LineBreakAt(text, i)) {
            result += kLineBreak;
            i += length;
        } else {
            result += text[i++];
        }
    }
    return result;
}

std::string_view WithoutTrailingLineBreaks(std::string_view text) {
    const size_t last = text.find_last_not_of(kLineBreak);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The stored form of a report: its text, then three line breaks.
std::string StoredReport(std::string_view text) {
    std::string report(WithoutTrailingLineBreaks(text));
    report += kReportEnd;
    return report;
}

// Where a field stands in a report: its line, its value (from after the
// first ": " of the line to the end of its last continuation line) and the
// value's column.
struct FieldSpan {
    size_t lineStart;
    size_t valueStart;
    size_t valueEnd;
    size_t ValueColumn() const { return valueStart - lineStart; }
};

size_t LineEnd(std::string_view text, size_t from) {
    const size_t end = text.find(kLineBreak, from);
    return end == std::string_view::npos ? text.size() : end;
}

// The report's header, where its numbered fields stand: its lines before
// the rule line of its first table. Fields, their values and the lines
// added below them stay within it, so no change to a field reaches into a
// table, whatever a damaged log holds.
std::string_view Header(std::string_view report) {
    const size_t table = report.find(kTableMark);
    if (table == std::string_view::npos) return report;
    const size_t ruleLine = report.rfind(kLineBreak, table);
    return ruleLine == std::string_view::npos ? std::string_view() : report.substr(0, ruleLine);
}

// The field line "  <key> ...: " of the report's header. A line that starts
// like one but holds no ": " is not a field line; the search goes on past it.
std::optional<FieldSpan> FindField(std::string_view report, std::string_view key) {
    const std::string pattern = "\r\n  " + std::string(key) + " ";
    const std::string_view header = Header(report);
    for (size_t found = header.find(pattern); found != std::string_view::npos;
         found = header.find(pattern, found + kLineBreak.size())) {
        FieldSpan span{};
        span.lineStart = found + kLineBreak.size();
        size_t end = LineEnd(header, span.lineStart);
        const size_t colon = header.substr(0, end).find(": ", span.lineStart + pattern.size() - kLineBreak.size());
        if (colon == std::string_view::npos) continue;
        span.valueStart = colon + 2;
        while (end < header.size()) {
            const size_t next = end + kLineBreak.size();
            const size_t nextEnd = LineEnd(header, next);
            if (EndsLogValue(header.substr(next, nextEnd - next))) break;
            end = nextEnd;
        }
        span.valueEnd = end;
        return span;
    }
    return std::nullopt;
}

std::string ReadValue(std::string_view report, const FieldSpan& span) {
    return ReadLogValue(report.substr(span.valueStart, span.valueEnd - span.valueStart), span.ValueColumn());
}

// A value as it reads back from the log, for comparisons.
std::string StoredFormOf(std::string_view value) { return ReadLogValue(FormatLogValue(value, 1), 1); }

// The last field numbered 1 to 19 of the key's section.
std::optional<FieldSpan> FindAnchor(std::string_view report, std::string_view key) {
    const size_t point = key.find('.');
    if (point == std::string_view::npos) return std::nullopt;
    const std::string section(key.substr(0, point));
    std::optional<FieldSpan> anchor;
    for (int field = 1; field <= 19; ++field) {
        if (auto span = FindField(report, section + "." + std::to_string(field))) anchor = span;
    }
    return anchor;
}

}  // namespace

// Each report is normalised on its own, so the text is never copied whole.
std::vector<std::string> SplitReports(std::string_view text, bool dropFirst) {
    std::vector<std::string> reports;
    const auto add = [&](std::string_view piece) {
        if (dropFirst) {
            dropFirst = false;
            return;
        }
        std::string report = NormalizeLineBreaks(WithoutTrailingLineBreaks(piece));
        if (report.find(kTableMark) == std::string::npos) return;
        report += kReportEnd;
        reports.push_back(std::move(report));
    };
    size_t start = 0;
    size_t at = 0;
    for (;;) {
        const size_t run = text.find_first_of(kLineBreak, at);
        if (run == std::string_view::npos) break;
        size_t end = run;
        int breaks = 0;
        for (size_t length; (length = LineBreakAt(text, end)) != 0; end += length) ++breaks;
        if (breaks >= 4) {
            add(text.substr(start, run - start));
            start = end;
        }
        at = end;
    }
    if (start < text.size()) add(text.substr(start));
    return reports;
}

int StoredCount(std::string_view stored) {
    int count = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), count);
    if (end != stored.data() + stored.size()) return 1;
    if (error == std::errc::result_out_of_range) return stored.front() == '-' ? 1 : INT_MAX;
    return error == std::errc() ? count : 1;
}

void TLogReports::LoadFromText(std::string text) {
    reports_ = text.size() < 6 ? std::vector<std::string>() : SplitReports(text, false);
}

void TLogReports::AddItem(std::string_view text, int maxCount) {
    if (maxCount != -1 && GetCount() >= maxCount) {
        const size_t keep = maxCount > 1 ? static_cast<size_t>(maxCount - 1) : 0;
        reports_.erase(reports_.begin(), reports_.end() - static_cast<std::ptrdiff_t>(keep));
    }
    reports_.push_back(StoredReport(text));
}

int TLogReports::FindItem(const std::vector<std::string>& keys, const std::vector<std::string>& values) const {
    const size_t pairs = std::min(keys.size(), values.size());
    std::vector<std::string> wanted;
    for (size_t j = 0; j < pairs; ++j) wanted.push_back(StoredFormOf(values[j]));
    for (size_t i = 0; i < reports_.size(); ++i) {
        for (size_t j = 0; j < pairs; ++j) {
            const auto span = FindField(reports_[i], keys[j]);
            if (span && ReadValue(reports_[i], *span) == wanted[j]) return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TLogReports::GetItemValue(std::string_view key, int index) const {
    if (index < 0 || index >= GetCount()) return {};
    const std::string& report = reports_[static_cast<size_t>(index)];
    const auto span = FindField(report, key);
    return span ? ReadValue(report, *span) : std::string();
}

void TLogReports::SetItemValue(std::string_view key, int index, std::string_view value, std::string_view caption) {
    if (index < 0 || index >= GetCount()) return;
    std::string& report = reports_[static_cast<size_t>(index)];
    if (const auto span = FindField(report, key)) {
        report.replace(span->valueStart, span->valueEnd - span->valueStart,
                       FormatLogValue(value, span->ValueColumn()));
    } else if (const auto anchor = FindAnchor(report, key)) {
        std::string line = "  " + std::string(key) + " " + std::string(caption);
        const size_t colon = anchor->ValueColumn() - 2;
        if (line.size() < colon) line.append(colon - line.size(), ' ');
        line += ": ";
        line += FormatLogValue(value, line.size());
        line += kLineBreak;
        const std::string_view header = Header(report);
        size_t blockEnd = anchor->valueEnd;
        while (blockEnd < header.size()) {
            const size_t next = blockEnd + kLineBreak.size();
            const size_t nextEnd = LineEnd(header, next);
            if (nextEnd == next) break;
            blockEnd = nextEnd;
        }
        report.insert(std::min(blockEnd + kLineBreak.size(), report.size()), line);
    } else {
        return;
    }
    report = StoredReport(report);
}

std::string TLogReports::GetText() const {
    std::string text;
    size_t size = 0;
    for (const std::string& report : reports_) size += report.size() + kLineBreak.size();
    text.reserve(size);
    for (const std::string& report : reports_) {
        text += report;
        text += kLineBreak;
    }
    return text;
}

}  // namespace crashreport
