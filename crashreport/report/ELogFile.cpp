/*
 * Keeps a crash log in memory as a list of report texts and writes it back whole. Each stored
 * report uses CR LF breaks and ends in three breaks, and GetText adds one more, so reports in the
 * file are divided by the four-break separator that SplitReports looks for. The constructor loads
 * the newest reports from the file's end. FindItem, GetItemValue and SetItemValue locate numbered
 * field lines ("  2.7 Caption: value") with FindField and read or rewrite them in the ELogItem
 * value format. Save writes a side file and renames it over the log, and CheckExceptionInLog and
 * RetireLogOfOtherVersion are built on these.
 */
#include "crashreport/report/ELogFile.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/report/ELogItem.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace crashreport {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kReportEnd = "\r\n\r\n\r\n";
constexpr std::string_view kSeparator = "\r\n\r\n\r\n\r\n";
// A piece of text without this mark is not kept as a report.
constexpr std::string_view kTableMark = "-\r\n|";
// The first piece of the file's end that is read when only the newest
// reports are wanted; it grows fourfold until it holds enough of them.
constexpr uint64_t kFirstTailBytes = 256 * 1024;

// A lone CR and a lone LF each become CR LF.
std::string NormalizeLineBreaks(std::string_view text) {
    std::string result;
    // The reserve allows one sixteenth extra for added CRs.
    result.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            result += kLineBreak;
            // A CR LF pair is copied once rather than as two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            result += kLineBreak;
        } else {
            result += c;
        }
    }
    return result;
}

std::string_view WithoutTrailingLineBreaks(std::string_view text) {
    const size_t last = text.find_last_not_of(kLineBreak);
    // Text that is empty or made only of CR and LF gives an empty view.
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// The stored form of a report: its text, then three line breaks.
std::string StoredReport(std::string_view text) {
    std::string report(WithoutTrailingLineBreaks(text));
    report += kReportEnd;
    return report;
}

// The reports of normalised log text. A run of four or more line breaks ends
// a report; the whole run belongs to the separator.
std::vector<std::string> SplitReports(std::string_view text) {
    std::vector<std::string> reports;
    size_t start = 0;
    // The whole run of breaks after each piece is skipped, so a run longer than four does not
    // start the next report with breaks.
    while (start < text.size()) {
        size_t end = text.find(kSeparator, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = WithoutTrailingLineBreaks(text.substr(start, end - start));
        // StoredReport puts the three-break end back after the trimming.
        if (piece.find(kTableMark) != std::string_view::npos) reports.push_back(StoredReport(piece));
        start = end;
        while (text.compare(start, kLineBreak.size(), kLineBreak) == 0) start += kLineBreak.size();
    }
    return reports;
}

// Reads up to `size` bytes from `offset`; the string shrinks to what Read returned, so a short
// read gives shorter text.
std::string ReadBytes(framework::File& file, uint64_t offset, uint64_t size) {
    std::string bytes(static_cast<size_t>(size), '\0');
    file.Seek(static_cast<int64_t>(offset));
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

// The newest `keepNewest` reports (all when it is not positive). A piece of
// the file's end may begin inside a report, so its first report is dropped
// unless the piece starts at the file's start.
std::vector<std::string> LoadReports(framework::File& file, int keepNewest) {
    const uint64_t size = file.Size();
    // Fewer than 6 bytes hold no report worth keeping.
    if (size < 6) return {};
    // A keepNewest of zero or less reads the whole file at once.
    uint64_t tail = keepNewest > 0 ? kFirstTailBytes : size;
    for (;;) {
        // Example: for a 1 MiB file and keepNewest 5, the last 256 KiB are read first; if they
        // hold fewer than five whole reports, the next pass reads from offset 0.
        const uint64_t offset = tail < size ? size - tail : 0;
        std::string text = NormalizeLineBreaks(ReadBytes(file, offset, size - offset));
        std::string_view whole = text;
        if (offset > 0) {
            // Text before the first separator may be the tail of a cut report, so it is dropped;
            // with no separator the whole piece is dropped.
            const size_t cut = whole.find(kSeparator);
            whole.remove_prefix(cut == std::string_view::npos ? whole.size() : cut);
        }
        std::vector<std::string> reports = SplitReports(whole);
        // Stops once the whole file was read or enough reports were found, then keeps only the
        // newest. Example: 8 reports with keepNewest 5 drop the first three.
        if (offset == 0 || static_cast<int>(reports.size()) >= keepNewest) {
            if (keepNewest > 0 && static_cast<int>(reports.size()) > keepNewest) {
                reports.erase(reports.begin(), reports.end() - keepNewest);
            }
            return reports;
        }
        // The piece grows to 1 MiB, then 4 MiB and so on, until it covers the file and offset
        // reaches 0.
        tail *= 4;
    }
}

// Where a field stands in a report: its line, its value (from after the
// first ": " of the line to the end of its last continuation line) and the
// value's column.
struct FieldSpan {
    // All three are indexes into the report string, so any edit before them makes them stale.
    size_t lineStart;
    size_t valueStart;
    size_t valueEnd;
    size_t ValueColumn() const { return valueStart - lineStart; }
};

size_t LineEnd(std::string_view text, size_t from) {
    const size_t end = text.find(kLineBreak, from);
    return end == std::string_view::npos ? text.size() : end;
}

std::optional<FieldSpan> FindField(std::string_view report, std::string_view key) {
    // The key must follow a line break and two blanks and be followed by a blank, so "2.1" matches
    // neither "2.10" nor "12.1".
    const std::string pattern = "\r\n  " + std::string(key) + " ";
    const size_t found = report.find(pattern);
    if (found == std::string_view::npos) return std::nullopt;
    FieldSpan span{};
    span.lineStart = found + kLineBreak.size();
    size_t end = LineEnd(report, span.lineStart);
    // The ": " is searched for only on the field's first line, after the key; a line without it
    // gives no field.
    const size_t colon = report.substr(0, end).find(": ", span.lineStart + pattern.size() - kLineBreak.size());
    if (colon == std::string_view::npos) return std::nullopt;
    span.valueStart = colon + 2;
    // Continuation lines are added until one ends the value per EndsLogValue: an empty line, or
    // one with exactly two leading blanks, such as the next field.
    while (end < report.size()) {
        const size_t next = end + kLineBreak.size();
        const size_t nextEnd = LineEnd(report, next);
        if (EndsLogValue(report.substr(next, nextEnd - next))) break;
        end = nextEnd;
    }
    span.valueEnd = end;
    return span;
}

std::string ReadValue(std::string_view report, const FieldSpan& span) {
    // The value column is passed as the indent, so continuation lines lose their alignment blanks.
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
    // Example: key "2.9" in a section holding 2.1 to 2.4 is anchored on 2.4. A key without '.' has
    // no anchor.
    for (int field = 1; field <= 19; ++field) {
        if (auto span = FindField(report, section + "." + std::to_string(field))) anchor = span;
    }
    return anchor;
}

// Names are converted from code page 936 to UTF-16 for the wide Windows calls.
std::wstring Wide(const std::string& name) { return framework::Cp936ToWide(name); }

bool FileExists(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(Wide(name).c_str());
    // A directory of that name counts as absent.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// When the file is absent, the log starts empty; `keepNewest` limits how many reports are loaded.
TLogFile::TLogFile(std::string fileName, bool readOnly, int keepNewest)
    : fileName_(std::move(fileName)), readOnly_(readOnly) {
    // A name the rule cannot place stays as it is; opening or saving it then
    // fails with the file's own error.
    GetWritableFileName(fileName_, false, readOnly);
    if (!FileExists(fileName_)) return;
    // Full sharing lets the file be opened even while another process has it open for writing or
    // deletion.
    framework::File file = framework::File::OpenRead(Wide(fileName_), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    reports_ = LoadReports(file, keepNewest);
}

void TLogFile::LoadFromText(std::string text) {
    // Unlike the constructor, this loads every report with no limit.
    reports_ = text.size() < 6 ? std::vector<std::string>() : SplitReports(NormalizeLineBreaks(text));
}

void TLogFile::AddItem(std::string_view text, int maxCount) {
    // A maxCount of -1 means no limit. At the limit, the oldest reports are removed so that
    // maxCount remain with the new one. Example: maxCount 3 with 5 reports keeps the last 2 and
    // adds one; 0 or 1 leaves only the new report.
    if (maxCount != -1 && GetCount() >= maxCount) {
        const size_t keep = maxCount > 1 ? static_cast<size_t>(maxCount - 1) : 0;
        reports_.erase(reports_.begin(), reports_.end() - static_cast<std::ptrdiff_t>(keep));
    }
    reports_.push_back(StoredReport(text));
}

int TLogFile::FindItem(const std::vector<std::string>& keys, const std::vector<std::string>& values) const {
    // Keys or values beyond the shorter list are ignored.
    const size_t pairs = std::min(keys.size(), values.size());
    std::vector<std::string> wanted;
    // Wanted values pass through the same format-and-read round trip as stored ones, so line
    // breaks and ": " compare as they read back.
    for (size_t j = 0; j < pairs; ++j) wanted.push_back(StoredFormOf(values[j]));
    for (size_t i = 0; i < reports_.size(); ++i) {
        for (size_t j = 0; j < pairs; ++j) {
            const auto span = FindField(reports_[i], keys[j]);
            // One matching key-value pair is enough, and the lowest index, the oldest report,
            // wins.
            if (span && ReadValue(reports_[i], *span) == wanted[j]) return static_cast<int>(i);
        }
    }
    return -1;
}

std::string TLogFile::GetItemValue(std::string_view key, int index) const {
    // An index out of range or a missing field gives an empty string.
    if (index < 0 || index >= GetCount()) return {};
    const std::string& report = reports_[static_cast<size_t>(index)];
    const auto span = FindField(report, key);
    return span ? ReadValue(report, *span) : std::string();
}

void TLogFile::SetItemValue(std::string_view key, int index, std::string_view value, std::string_view caption) {
    if (index < 0 || index >= GetCount()) return;
    std::string& report = reports_[static_cast<size_t>(index)];
    if (const auto span = FindField(report, key)) {
        // The new value is formatted at the field's existing column so that its continuation lines
        // line up.
        report.replace(span->valueStart, span->valueEnd - span->valueStart,
                       FormatLogValue(value, span->ValueColumn()));
    } else if (const auto anchor = FindAnchor(report, key)) {
        std::string line = "  " + std::string(key) + " " + std::string(caption);
        // ValueColumn counts the ": ", so subtracting 2 gives the colon's column, and the caption
        // is padded to it. Example: a value at column 24 puts ':' at column 22.
        const size_t colon = anchor->ValueColumn() - 2;
        if (line.size() < colon) line.append(colon - line.size(), ' ');
        line += ": ";
        line += FormatLogValue(value, line.size());
        line += kLineBreak;
        size_t blockEnd = anchor->valueEnd;
        while (blockEnd < report.size()) {
            const size_t next = blockEnd + kLineBreak.size();
            const size_t nextEnd = LineEnd(report, next);
            // The walk stops at the first empty line, so the new line goes after the section's
            // last line rather than right after the anchor.
            if (nextEnd == next) break;
            blockEnd = nextEnd;
        }
        // The new line already ends in CR LF and goes after the block's last break; min keeps the
        // insertion point within the report.
        report.insert(std::min(blockEnd + kLineBreak.size(), report.size()), line);
    } else {
        return;
    }
    // Re-trims the trailing breaks and adds three again, so the stored form holds after the edit.
    report = StoredReport(report);
}

std::string TLogFile::GetText() const {
    std::string text;
    size_t size = 0;
    // Each report already ends in three breaks; the extra one here makes the four-break separator.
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
    if (readOnly_) throw std::logic_error("The log " + fileName_ + " was opened read-only.");
    const std::wstring target = Wide(fileName_);
    // The text is written to "<name>.saving" first, and the log changes only through the rename,
    // so a failed write leaves the old log. The side file is deleted on any failure.
    const std::wstring beside = target + L".saving";
    try {
        framework::File file = framework::File::Create(beside);
        const std::string text = GetText();
        file.Write(text.data(), text.size());
        file.Flush();
    } catch (...) {
        DeleteFileW(beside.c_str());
        throw;
    }
    // With write-through, the call returns only after the move is flushed to disk.
    if (!MoveFileExW(beside.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(beside.c_str());
        throw framework::Win32Error("MoveFileExW", fileName_, error);
    }
}

bool CheckExceptionInLog(TLogFile& log, std::string_view exceptionId, bool incrementCount) {
    const int index = log.FindItem({kExceptionIDField}, {std::string(exceptionId)});
    if (index < 0) return false;
    if (incrementCount) {
        const std::string stored = log.GetItemValue(kExceptionCountField, index);
        int count = 0;
        const auto [end, error] = std::from_chars(stored.data(), stored.data() + stored.size(), count);
        // A count that is not a whole number is taken as 1, so the stored count becomes 2.
        if (error != std::errc() || end != stored.data() + stored.size()) count = 1;
        log.SetItemValue(kExceptionCountField, index, std::to_string(count + 1), "Count");
        // The change is saved right away, so a log opened read-only throws here.
        log.Save();
    }
    return true;
}

bool RetireLogOfOtherVersion(const std::string& fileName, std::string_view currentVersion) {
    // Loads only the newest report, read-only; its application version decides.
    const TLogFile log(fileName, true, 1);
    if (log.GetCount() == 0) return false;
    const std::string version = log.GetItemValue(kApplicationVersionField, log.GetCount() - 1);
    // An empty log, a missing version or the same version leaves the file in place.
    if (version.empty() || version == currentVersion) return false;
    const std::string retired = ChangeFileExt(log.FileName(), ".old" + ExtractFileExt(log.FileName()));
    // An existing file with the retired name is replaced.
    return MoveFileExW(Wide(log.FileName()).c_str(), Wide(retired).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace crashreport
