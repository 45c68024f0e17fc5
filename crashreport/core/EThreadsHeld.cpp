/*
 * Suspends the other threads of the process that a thread snapshot lists at construction and that
 * can be opened and suspended, and keeps their handles in threads_. The caller can then ask
 * whether any held thread's instruction pointer lies in an address range. Release resumes and
 * closes every held thread. Threads started after the snapshot are not held.
 */
#include "crashreport/core/EThreadsHeld.h"

#include "framework/UniqueHandle.h"

#include <tlhelp32.h>

namespace crashreport {
namespace {

std::vector<DWORD> OtherThreadIds() {
    std::vector<DWORD> ids;
    const framework::UniqueHandle<framework::FileHandleTraits> snapshot(
        CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) return ids;
    const DWORD process = GetCurrentProcessId();
    const DWORD self = GetCurrentThreadId();
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // The snapshot lists threads of all processes, so they are filtered by owner; the calling
        // thread is left out so that it never suspends itself.
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ids.push_back(entry.th32ThreadID);
    }
    return ids;
}

}  // namespace

TOtherThreadsHeld::TOtherThreadsHeld() {
    const std::vector<DWORD> ids = OtherThreadIds();
    threads_.reserve(ids.size());
    for (const DWORD id : ids) {
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
        if (!thread) continue;  // ended since the snapshot
        // A thread that could not be suspended is closed and not kept, so Release never resumes a
        // thread this object did not suspend.
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            continue;
        }
        threads_.push_back(thread);
    }
}

bool TOtherThreadsHeld::AnyInstructionPointerIn(uintptr_t first, uintptr_t end) const {
    for (const HANDLE thread : threads_) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        // GetThreadContext also waits until the suspension has taken hold.
        if (!GetThreadContext(thread, &context)) continue;
        // The range is half-open: `end` itself lies outside it.
        if (context.Eip >= first && context.Eip < end) return true;
    }
    return false;
}

void TOtherThreadsHeld::Release() {
    for (const HANDLE thread : threads_) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    threads_.clear();
}

}  // namespace crashreport
