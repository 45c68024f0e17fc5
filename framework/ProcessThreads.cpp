/*
 * Lists the threads of the current process, other than the caller, by walking a thread snapshot.
 */
#include "framework/ProcessThreads.h"

#include "framework/UniqueHandle.h"

#include <tlhelp32.h>

namespace framework {

std::vector<DWORD> OtherThreadIds() {
    std::vector<DWORD> ids;
    const UniqueHandle<FileHandleTraits> snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return ids;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // The snapshot holds every process's threads, so entries are filtered by owner.
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
    }
    return ids;
}

}  // namespace framework
