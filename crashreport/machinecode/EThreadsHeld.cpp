/*
 * Suspends each other thread listed at construction and keeps only the handles whose suspension
 * succeeded. The caller can inspect their instruction pointers while they are held. Release
 * resumes and closes them, and the destructor runs it too.
 */
#include "crashreport/machinecode/EThreadsHeld.h"

#include "framework/ProcessThreads.h"
#include "framework/UniqueHandle.h"

namespace crashreport {

TOtherThreadsHeld::TOtherThreadsHeld() {
    const std::vector<DWORD> ids = framework::OtherThreadIds();
    threads_.reserve(ids.size());
    for (const DWORD id : ids) {
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
        if (!thread) continue;  // ended since the snapshot
        // SuspendThread reports failure as (DWORD)-1; such a thread is not held, and its handle is
        // closed here because Release never sees it.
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
