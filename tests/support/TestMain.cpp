// The main of every test program: GoogleTest on the main thread, and a
// process that ends only once the threads the program started have ended.
//
// Wine (8.0) now and then crashes a process that ends while another of its
// threads is blocked in a wait: the thread being torn down takes a second
// signal and faults, and the program exits with status 139 after every test
// has passed (about one run in 200 under load). GoogleTest itself leaves
// such a thread: on Windows the first thread-local value a thread touches
// (a SCOPED_TRACE, a failure) starts a thread that waits for that thread to
// end. So the main thread ends first, and a last thread ends the process
// after the others that the program's own code started. Threads of system
// libraries (WinINet's connection pool, the thread pool) are theirs to end.
//
// The last thread is a bare CreateThread: the framework's thread class
// would bring the framework's application into every test program, and
// some tests check what their program carries.
#include "framework/ProcessThreads.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <cstdlib>

namespace {

// How long threads a test left running may take to end after the tests.
constexpr ULONGLONG kOwnThreadsEndWithin = 5000;  // ms

struct TEnding {
    framework::UniqueKernelHandle mainThread;
    int exitCode;
};

bool StartedInThisProgram(HANDLE thread) {
    void* start = nullptr;
    if (NtQueryInformationThread(thread, ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0) {
        return false;
    }
    HMODULE module = nullptr;
    return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(start), &module) &&
           module == GetModuleHandleW(nullptr);
}

DWORD WINAPI EndTheProcess(void* parameter) {
    const TEnding& ending = *static_cast<TEnding*>(parameter);
    WaitForSingleObject(ending.mainThread.get(), INFINITE);
    const ULONGLONG deadline = GetTickCount64() + kOwnThreadsEndWithin;
    // A thread may start another as it ends: the snapshot is taken again
    // until one shows none of ours.
    for (bool waited = true; waited;) {
        waited = false;
        for (const DWORD id : framework::OtherThreadIds()) {
            const framework::UniqueKernelHandle thread(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, id));
            if (!thread || !StartedInThisProgram(thread.get())) continue;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline || WaitForSingleObject(thread.get(), static_cast<DWORD>(deadline - now)) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "thread %lu of this program still runs %llu ms after the tests\n", id,
                             kOwnThreadsEndWithin);
                std::exit(ending.exitCode);
            }
            waited = true;
        }
    }
    std::exit(ending.exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int exitCode = RUN_ALL_TESTS();
    HANDLE mainThread = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, SYNCHRONIZE,
                         FALSE, 0)) {
        throw framework::Win32Error("DuplicateHandle", "main thread");
    }
    // Lives until the process ends.
    auto* ending = new TEnding{framework::UniqueKernelHandle(mainThread), exitCode};
    const framework::UniqueKernelHandle last(CreateThread(nullptr, 0, EndTheProcess, ending, 0, nullptr));
    if (!last) throw framework::Win32Error("CreateThread", "the last thread of the tests");
    ExitThread(static_cast<DWORD>(exitCode));
}
