#pragma once

#include "crashreport/manager/ERecordList.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The processes running on the machine, gathered for one report.
namespace crashreport {

struct TRavelinProcessInfo {
    DWORD ProcessID = 0;
    std::string FileName;     // full path of the executable where it can be read
    std::string Description;  // FileDescription of its version resource
    std::string Version;      // major.minor.release.build, '' when unknown
    uint32_t PriorityClass = 0;  // a Windows priority-class value, 0 when unknown
    uint32_t Memory = 0;         // working-set bytes, 0 when unknown
    uint32_t Threads = 0;
};

using TRavelinProcessesList = TRavelinRecordList<TRavelinProcessInfo>;

// How the records are filled. From Vista on the Toolhelp process entries
// carry all that is needed; before, each process is opened and asked through
// PSAPI (priority and working set, no thread count) and the threads are
// counted from a thread snapshot.
enum class TProcessQuery { Automatic, Toolhelp, Psapi };

// Rebuilds `list`, sorted by process id. A process whose file name cannot be
// read and that has no name in the snapshot is left out.
void RefreshProcessesList(TRavelinProcessesList& list, TProcessQuery query = TProcessQuery::Automatic);

// Reads the version texts of the running processes' files ahead of a
// report, which then finds them kept (EFileVersionCache.h).
void ReadAheadProcessFileVersions();

// The priority class that a process's base priority stands for (0 for 0).
uint32_t BasePriorityToClass(LONG basePriority);

}  // namespace crashreport
