#pragma once

#include "crashreport/log/ELogLock.h"
#include "crashreport/log/ELogReports.h"

#include <string>
#include <string_view>
#include <vector>

// The text log of crash reports: whole report texts (8-bit, code page 936,
// CR LF) one after another, the newest last, each followed by four line
// breaks. A report always ends in exactly that run: its own trailing line
// breaks are dropped first, so a report without assembler or CPU lines does
// not leave extra empty lines that the next report would start with. Only
// pieces holding a table (a rule line followed by a row: "-", CR, LF, "|")
// count as reports on loading.
//
// A log opened for writing holds the log's lock (ELogLock.h) from opening to
// destruction, so that several processes saving at once each add their
// report. Saving writes the whole log beside the file, under a name of the
// process's own ("<log>.<process id>.saving"), and then renames it over the
// file, so a process killed while saving leaves the previous log intact; the
// next save removes what it left.
//
// No more than 16 MB of a log's end is read. A log opened for writing that
// cannot be read, or whose newest reports asked for do not lie within that,
// is moved aside whole to "<name>.unreadable<ext>" or "<name>.oversize<ext>"
// (replacing an older one), and the reports that were read start it afresh.
namespace crashreport {

class TLogFile : public TLogReports {
public:
    // A log with no file behind it (Save refuses).
    TLogFile() = default;
    // Opens `fileName` after the writable-location rule (a folder that cannot
    // be used moves the log to the reporter's data folder) and loads it when
    // it exists. With `keepNewest` > 0 only the newest `keepNewest` reports
    // are read, from the file's end, so the time to open does not grow with
    // the file beyond what the log's cap keeps anyway. Opened for writing, it
    // first waits for the log's lock (at most kLogLockWaitMs; ELogFileLocked
    // when the wait runs out) and sets a log aside as above. Throws
    // framework::Win32Error when a read-only log cannot be read or a log
    // cannot be set aside.
    TLogFile(std::string fileName, bool readOnly, int keepNewest = -1);

    // Writes every report to the file; throws framework::Win32Error naming the
    // call and the file, or std::logic_error for a log without a file or one
    // opened read-only.
    void Save() const;

    const std::string& FileName() const { return fileName_; }

private:
    TLogFileLock lock_;
    std::string fileName_;
    bool readOnly_ = true;
};

// Field "2.7", the Exception ID by which the log recognises repeats, and
// field "2.8", the count of times the same exception was seen.
inline constexpr char kExceptionIDField[] = "2.7";
inline constexpr char kExceptionCountField[] = "2.8";

// Whether the log holds a report of `exceptionId`; with `incrementCount` its
// count (a value that is no number counts as 1) grows by one, up to the
// largest count (2147483647), and the log is saved.
bool CheckExceptionInLog(TLogFile& log, std::string_view exceptionId, bool incrementCount);

// Field "1.3", the version of the application that wrote a report.
inline constexpr char kApplicationVersionField[] = "1.3";

// When the newest report of the log at `fileName` was written by another
// version of the application than `currentVersion`, the log is renamed
// aside to "<name>.old<ext>" (replacing an older one) so that the new report
// starts a fresh log and the old reports remain readable. True when it was
// moved; false, and nothing moved, also when the log cannot be read or its
// lock cannot be had in time.
bool RetireLogOfOtherVersion(const std::string& fileName, std::string_view currentVersion);

}  // namespace crashreport
