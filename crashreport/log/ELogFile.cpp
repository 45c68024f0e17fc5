#include "crashreport/log/ELogFile.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/log/ELogItem.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/File.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <optional>
#include <stdexcept>

namespace crashreport {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kReportEnd = "\r\n\r\n\r\n";
constexpr std::string_view kSeparator = "\r\n\r\n\r\n\r\n";
constexpr std::string_view kTableMark = "-\r\n|";
// Others may read, write, rename or delete the log while it is read: its
// changes are renames under the log's lock.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The first piece of the file's end that is read when only the newest
// reports are wanted; it grows fourfold until it holds enough of them.
constexpr uint64_t kFirstTailBytes = 256 * 1024;
// No more of a log is ever read: many times what the newest reports of a
// log within its cap take, and little enough for a process that has just
// failed. A log whose wanted reports do not fit is set aside.
constexpr uint64_t kMaxReadBytes = 16u << 20;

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

// The reports of log text as read (any line breaks): a run of four or more
// line breaks ends a report, and each report is normalised on its own, so
// the text is never copied whole. With `dropFirst` the text before the first
// run is left out (it may be the end of a report cut off).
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

std::string ReadBytes(framework::File& file, uint64_t offset, uint64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    file.Seek(static_cast<int64_t>(offset));
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

struct LoadedReports {
    std::vector<std::string> reports;
    // Every report wanted was read: the file's whole text, or at least the
    // newest `keepNewest` reports.
    bool complete = true;
};

// The newest `keepNewest` reports (all when it is not positive), read from no
// more than kMaxReadBytes of the file's end. A piece of the file's end may
// begin inside a report, so its first report is dropped unless the piece
// starts at the file's start.
LoadedReports LoadReports(framework::File& file, int keepNewest) {
    const uint64_t size = file.Size();
    // Fewer than 6 bytes hold no report worth keeping.
    if (size < 6) return {};
    uint64_t tail = keepNewest > 0 ? kFirstTailBytes : size;
    for (;;) {
        tail = std::min(tail, kMaxReadBytes);
        const uint64_t offset = tail < size ? size - tail : 0;
        LoadedReports loaded;
        loaded.reports = SplitReports(ReadBytes(file, offset, size - offset), offset > 0);
        const size_t count = loaded.reports.size();
        loaded.complete = offset == 0 || (keepNewest > 0 && count >= static_cast<size_t>(keepNewest));
        if (loaded.complete || tail == kMaxReadBytes) {
            if (keepNewest > 0 && count > static_cast<size_t>(keepNewest)) {
                loaded.reports.erase(loaded.reports.begin(), loaded.reports.end() - keepNewest);
            }
            return loaded;
        }
        tail *= 4;
    }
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

// The report's header: the text before its first table, where its numbered
// fields stand.
std::string_view Header(std::string_view report) {
    const size_t table = report.find(kTableMark);
    return table == std::string_view::npos ? report : report.substr(0, table);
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
        size_t end = LineEnd(report, span.lineStart);
        const size_t colon = report.substr(0, end).find(": ", span.lineStart + pattern.size() - kLineBreak.size());
        if (colon == std::string_view::npos) continue;
        span.valueStart = colon + 2;
        while (end < report.size()) {
            const size_t next = end + kLineBreak.size();
            const size_t nextEnd = LineEnd(report, next);
            if (EndsLogValue(report.substr(next, nextEnd - next))) break;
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

std::wstring Wide(const std::string& name) { return framework::Cp936ToWide(name); }

bool FileExists(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// "<name>.<kind><ext>" beside the log ("setup.oversize.rvl").
std::string AsideName(const std::string& fileName, std::string_view kind) {
    return ChangeFileExt(fileName, "." + std::string(kind) + ExtractFileExt(fileName));
}

// Moves the log to "<name>.<kind><ext>", replacing an older one there.
void SetAside(const std::string& fileName, std::string_view kind) {
    const std::string aside = AsideName(fileName, kind);
    if (!MoveFileExW(Wide(fileName).c_str(), Wide(aside).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        throw framework::Win32Error("MoveFileExW", framework::Cp936ToUtf8(fileName + " -> " + aside));
    }
}

// Each process saves through a file of its own beside the log.
std::wstring SavingName(const std::wstring& target) {
    return target + L"." + std::to_wstring(GetCurrentProcessId()) + L".saving";
}

// What a process that ended while saving left beside the log. Only called
// under the log's lock, when no other process is saving.
void RemoveLeftSavingFiles(const std::wstring& target) {
    const std::wstring folder = framework::ExtractFilePath(target);
    WIN32_FIND_DATAW found;
    framework::UniqueFindHandle find(FindFirstFileW((target + L".*.saving").c_str(), &found));
    if (!find) return;
    do {
        // One that cannot be removed is only untidy; the save uses a name
        // of its own.
        DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(find.get(), &found));
}

}  // namespace

TLogFile::TLogFile(std::string fileName, bool readOnly, int keepNewest)
    : fileName_(std::move(fileName)), readOnly_(readOnly) {
    if (!readOnly) lock_ = TLogFileLock(fileName_, kLogLockWaitMs);
    // A name the rule cannot place stays as it is; opening or saving it then
    // fails with the file's own error.
    GetWritableFileName(fileName_, false, readOnly);
    if (!FileExists(fileName_)) return;
    if (readOnly) {
        framework::File file = framework::File::OpenRead(Wide(fileName_), kShareAll);
        reports_ = LoadReports(file, keepNewest).reports;
        return;
    }
    // A log that cannot be read, or whose wanted reports lie beyond what is
    // read, is set aside whole, and the reports that were read start the
    // log afresh: every later report would be lost with it otherwise.
    std::optional<std::string_view> aside;
    try {
        framework::File file = framework::File::OpenRead(Wide(fileName_), kShareAll);
        LoadedReports loaded = LoadReports(file, keepNewest);
        reports_ = std::move(loaded.reports);
        if (!loaded.complete) aside = "oversize";
    } catch (const framework::Win32Error&) {
        aside = "unreadable";
    }
    if (aside) SetAside(fileName_, *aside);
}

void TLogFile::LoadFromText(std::string text) {
    reports_ = text.size() < 6 ? std::vector<std::string>() : SplitReports(text, false);
}

void TLogFile::AddItem(std::string_view text, int maxCount) {
    if (maxCount != -1 && GetCount() >= maxCount) {
        const size_t keep = maxCount > 1 ? static_cast<size_t>(maxCount - 1) : 0;
        reports_.erase(reports_.begin(), reports_.end() - static_cast<std::ptrdiff_t>(keep));
    }
    reports_.push_back(StoredReport(text));
}

int TLogFile::FindItem(const std::vector<std::string>& keys, const std::vector<std::string>& values) const {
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

std::string TLogFile::GetItemValue(std::string_view key, int index) const {
    if (index < 0 || index >= GetCount()) return {};
    const std::string& report = reports_[static_cast<size_t>(index)];
    const auto span = FindField(report, key);
    return span ? ReadValue(report, *span) : std::string();
}

void TLogFile::SetItemValue(std::string_view key, int index, std::string_view value, std::string_view caption) {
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
        size_t blockEnd = anchor->valueEnd;
        while (blockEnd < report.size()) {
            const size_t next = blockEnd + kLineBreak.size();
            const size_t nextEnd = LineEnd(report, next);
            if (nextEnd == next) break;
            blockEnd = nextEnd;
        }
        report.insert(std::min(blockEnd + kLineBreak.size(), report.size()), line);
    } else {
        return;
    }
    report = StoredReport(report);
}

std::string TLogFile::GetText() const {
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

void TLogFile::Save() const {
    if (fileName_.empty()) throw std::logic_error("The log has no file to be saved to.");
    if (readOnly_) throw std::logic_error("The log " + framework::Cp936ToUtf8(fileName_) + " was opened read-only.");
    const std::wstring target = Wide(fileName_);
    RemoveLeftSavingFiles(target);
    const std::wstring beside = SavingName(target);
    try {
        framework::File file = framework::File::Create(beside);
        const std::string text = GetText();
        file.Write(text.data(), text.size());
        file.Flush();
    } catch (...) {
        DeleteFileW(beside.c_str());
        throw;
    }
    if (!MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(beside.c_str());
        throw framework::Win32Error("MoveFileExW", framework::Cp936ToUtf8(fileName_), error);
    }
}

namespace {

// A stored count as a number: 1 when it is none, the largest count when it
// is larger.
int StoredCount(std::string_view stored) {
    int count = 0;
    const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), count);
    if (end != stored.data() + stored.size()) return 1;
    if (error == std::errc::result_out_of_range) return stored.front() == '-' ? 1 : INT_MAX;
    return error == std::errc() ? count : 1;
}

}  // namespace

bool CheckExceptionInLog(TLogFile& log, std::string_view exceptionId, bool incrementCount) {
    const int index = log.FindItem({kExceptionIDField}, {std::string(exceptionId)});
    if (index < 0) return false;
    if (incrementCount) {
        const int count = StoredCount(log.GetItemValue(kExceptionCountField, index));
        log.SetItemValue(kExceptionCountField, index, std::to_string(count == INT_MAX ? count : count + 1), "Count");
        log.Save();
    }
    return true;
}

bool RetireLogOfOtherVersion(const std::string& fileName, std::string_view currentVersion) {
    try {
        const TLogFileLock lock(fileName, kLogLockWaitMs);
        const TLogFile log(fileName, true, 1);
        if (log.GetCount() == 0) return false;
        const std::string version = log.GetItemValue(kApplicationVersionField, log.GetCount() - 1);
        if (version.empty() || version == currentVersion) return false;
        const std::string retired = AsideName(log.FileName(), "old");
        return MoveFileExW(Wide(log.FileName()).c_str(), Wide(retired).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
    } catch (const std::exception&) {
        // A log that cannot be looked at now stays where it is: the save that
        // follows reports its own failure, if any.
        return false;
    }
}

}  // namespace crashreport
