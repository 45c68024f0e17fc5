/*
 * Rebuilds a process list from a Toolhelp process snapshot in one of two ways. In Toolhelp mode,
 * each entry gives the name, base priority and thread count, and the executable's full path is
 * asked of the process or found in its module snapshot. In Psapi mode, each process is opened for
 * its path, priority class and working set, and threads are counted afterwards from a thread
 * snapshot. In both modes the version texts come from the file-version cache, and the list is
 * sorted by process ID before threads are counted.
 */
#include "crashreport/manager/EProcessesList.h"

#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/manager/EFileVersionCache.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwctype>
#include <optional>

namespace crashreport {
namespace {

using framework::FileHandleTraits;
using framework::KernelHandleTraits;
using framework::UniqueHandle;

// PSAPI is bound by name when a report needs it, so that the program does not
// load it at start-up.
class PsapiFunctions {
public:
    // Both methods test their pointer and give an empty name or 0 when it is null.
    PsapiFunctions() : library_(LoadLibraryW(L"psapi.dll")) {
        getModuleFileNameEx_ = GetProc<decltype(::GetModuleFileNameExW)>(library_.get(), "GetModuleFileNameExW");
        getProcessMemoryInfo_ = GetProc<decltype(::GetProcessMemoryInfo)>(library_.get(), "GetProcessMemoryInfo");
    }

    std::wstring ModuleFileName(HANDLE process) const {
        if (!getModuleFileNameEx_) return {};
        wchar_t name[MAX_PATH];
        // A failing call returns 0, which gives an empty name and so leads to the caller's
        // fallback.
        const DWORD length = getModuleFileNameEx_(process, nullptr, name, MAX_PATH);
        return std::wstring(name, length);
    }

    uint32_t WorkingSetSize(HANDLE process) const {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof(counters);
        if (!getProcessMemoryInfo_ || !getProcessMemoryInfo_(process, &counters, sizeof(counters))) return 0;
        return static_cast<uint32_t>(counters.WorkingSetSize);
    }

private:
    UniqueHandle<framework::ModuleTraits> library_;
    decltype(&::GetModuleFileNameExW) getModuleFileNameEx_ = nullptr;
    decltype(&::GetProcessMemoryInfo) getProcessMemoryInfo_ = nullptr;
};

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towupper(x) == std::towupper(y);
           });
}

// The full path of the process's executable, '' when it cannot be read.
// Asking the process for its image name is far cheaper than a snapshot of
// its modules (under Wine, tens of milliseconds per process); the snapshot
// remains for processes that refuse the query.
std::wstring ModulePathOf(DWORD processID, std::wstring_view exeName) {
    const UniqueHandle<KernelHandleTraits> process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processID));
    if (process) {
        wchar_t path[MAX_PATH];
        DWORD length = MAX_PATH;
        // On success, length holds the number of characters written, without the terminator.
        if (QueryFullProcessImageNameW(process.get(), 0, path, &length)) return std::wstring(path, length);
    }
    const UniqueHandle<FileHandleTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processID));
    if (!snapshot) return {};
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry)) {
        // The module whose name equals the process's file name is taken as its executable.
        if (EqualNoCase(entry.szModule, exeName)) return entry.szExePath;
    }
    return {};
}

// Many processes run one file (svchost.exe), and most files outlive a
// report: each file's texts are read once while it stays unchanged.
void SetVersionTexts(TRavelinProcessInfo& record) {
    TFileVersionText texts = GetCachedFileVersionText(record.FileName);
    record.Description = std::move(texts.Description);
    record.Version = std::move(texts.Version);
}

void AddFromEntry(TRavelinProcessesList& list, const PROCESSENTRY32W& entry) {
    TRavelinProcessInfo record;
    record.ProcessID = entry.th32ProcessID;
    std::wstring name = entry.szExeFile;
    // Only a name with an extension is looked up as a file. A name without one keeps the
    // snapshot's text and gets no version texts.
    const bool hasExtension = !ExtractFileExt(framework::WideToCp936(name)).empty();
    if (hasExtension) {
        std::wstring path = ModulePathOf(entry.th32ProcessID, name);
        if (!path.empty()) name = std::move(path);
    }
    record.FileName = Trim(framework::WideToCp936(name));
    if (hasExtension) SetVersionTexts(record);
    // Toolhelp gives a base priority, not a class, so it is mapped to a class by
    // BasePriorityToClass.
    record.PriorityClass = BasePriorityToClass(entry.pcPriClassBase);
    record.Threads = entry.cntThreads;
    list.Add(std::move(record));
}

void AddByOpening(TRavelinProcessesList& list, const PsapiFunctions& psapi, DWORD processID,
                  const std::wstring& fallbackName) {
    TRavelinProcessInfo record;
    record.ProcessID = processID;
    const UniqueHandle<KernelHandleTraits> process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processID));
    // Without a handle or a name from PSAPI, the snapshot's short file name is used.
    std::wstring name = process ? psapi.ModuleFileName(process.get()) : std::wstring();
    if (name.empty()) name = fallbackName;
    record.FileName = Trim(framework::WideToCp936(name));
    // A process with no name at all is left out of the list.
    if (record.FileName.empty()) return;
    SetVersionTexts(record);
    // Without a handle, the priority class and memory stay at their defaults.
    if (process) {
        record.PriorityClass = GetPriorityClass(process.get());
        record.Memory = psapi.WorkingSetSize(process.get());
    }
    list.Add(std::move(record));
}

void CountThreads(TRavelinProcessesList& list) {
    const UniqueHandle<FileHandleTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    // The record of the current owner; it is null when that process is not in the list, so that
    // owner's threads are skipped.
    TRavelinProcessInfo* previous = nullptr;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // Threads come grouped by process, so the last match is tried first.
        if (!previous || previous->ProcessID != entry.th32OwnerProcessID) {
            // This binary search is valid only because RefreshProcessesList sorted the list by ID
            // first. With IDs 4, 88 and 412, owner 88 finds the second record.
            const auto found = std::lower_bound(
                list.begin(), list.end(), entry.th32OwnerProcessID,
                [](const auto& record, DWORD id) { return record->ProcessID < id; });
            previous = found != list.end() && (*found)->ProcessID == entry.th32OwnerProcessID ? found->get()
                                                                                              : nullptr;
        }
        if (previous) ++previous->Threads;
    }
}

}  // namespace

uint32_t BasePriorityToClass(LONG basePriority) {
    // Worked ranges: 4 gives idle, 8 normal, 11 above normal, 13 high, and 24 or more realtime; 0
    // gives no class.
    if (basePriority == 0) return 0;
    if (basePriority < 6) return IDLE_PRIORITY_CLASS;
    if (basePriority < 8) return BELOW_NORMAL_PRIORITY_CLASS;
    if (basePriority < 10) return NORMAL_PRIORITY_CLASS;
    if (basePriority < 13) return ABOVE_NORMAL_PRIORITY_CLASS;
    if (basePriority < 24) return HIGH_PRIORITY_CLASS;
    return REALTIME_PRIORITY_CLASS;
}

void RefreshProcessesList(TRavelinProcessesList& list, TProcessQuery query) {
    list.Clear();
    // Automatic picks Toolhelp on Vista or later and PSAPI on older systems.
    if (query == TProcessQuery::Automatic) query = IsVistaOrLater() ? TProcessQuery::Toolhelp : TProcessQuery::Psapi;
    const UniqueHandle<FileHandleTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // A failed snapshot leaves the list empty.
    if (!snapshot) return;
    // Loaded only where it is asked: a library loaded meanwhile shows in
    // the modules the report lists.
    std::optional<PsapiFunctions> psapi;
    // Emplaced only in Psapi mode, so *psapi below is reached only when it exists.
    if (query == TProcessQuery::Psapi) psapi.emplace();
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (query == TProcessQuery::Toolhelp) {
            AddFromEntry(list, entry);
        } else {
            AddByOpening(list, *psapi, entry.th32ProcessID, entry.szExeFile);
        }
    }
    // Sorting by ID must come before CountThreads, whose search depends on it.
    list.SortBy([](const TRavelinProcessInfo& record) { return record.ProcessID; });
    // Toolhelp entries already carry their thread counts.
    if (query == TProcessQuery::Psapi) CountThreads(list);
}

void ReadAheadProcessFileVersions() {
    // The list goes; the texts read for it stay kept.
    TRavelinProcessesList processes;
    RefreshProcessesList(processes);
}

}  // namespace crashreport
