#include "crashreport/log/ELogFile.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreText.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/File.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <stdexcept>

namespace crashreport {
namespace {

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

std::wstring Wide(const std::string& name) { return framework::Cp936ToWide(name); }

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
