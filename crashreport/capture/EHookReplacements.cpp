/*
 * Tracks the program's threads and its raises by replacing four kernel32 imports of this module.
 * HookedCreateThread starts each program thread suspended at ThreadProcWrapper, adds its record to
 * the shared threads list under the list's write lock, and then resumes it through
 * HookedResumeThread. HookedResumeThread stores which thread resumed it, a copy of the resumer's
 * stack and, for a framework thread, its class name. The wrapper stores the new thread's stack top
 * before running the caller's routine, HookedExitThread drops the record, and HookedRaiseException
 * stores each raise's caller. While ForwardToMainModule holds, each replacement also passes its
 * facts to the host's matching export, and each one calls the real routine.
 */
#include "crashreport/capture/EHookReplacements.h"

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/capture/EHostForwarding.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/machinecode/EHook.h"
#include "crashreport/manager/EObjectChecks.h"

#include "framework/FileSystem.h"
#include "framework/Thread.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// A raise of this code is not recorded or forwarded; it goes straight to the real RaiseException.
constexpr DWORD kThreadNamingCode = 0x406D1388;

// The real routines, bound by name once.
template <typename Function>
Function* Real(const char* name) {
    // The lookup is by name in kernel32 itself, not through this module's import table, so a
    // replacement that calls the result reaches the system routine and not itself.
    return GetProc<Function>(GetModuleHandleA("kernel32.dll"), name);
}
// These are bound during static initialisation, before InstallHookReplacements redirects the
// imports.
decltype(::CreateThread)* const realCreateThread = Real<decltype(::CreateThread)>("CreateThread");
decltype(::ResumeThread)* const realResumeThread = Real<decltype(::ResumeThread)>("ResumeThread");
decltype(::ExitThread)* const realExitThread = Real<decltype(::ExitThread)>("ExitThread");
decltype(::RaiseException)* const realRaiseException = Real<decltype(::RaiseException)>("RaiseException");

// The start routine and parameter of a thread started at ThreadProcWrapper.
struct TThreadStart {
    LPTHREAD_START_ROUTINE Routine;
    void* Parameter;
};

// Takes ownership of the TThreadStart made by HookedCreateThread and frees it before doing
// anything else. It then finds its own record by thread ID and stores its stack top there. The
// record exists by now because the thread was created suspended and was listed before being
// resumed. A thread ID that is not found is simply skipped.
DWORD WINAPI ThreadProcWrapper(void* parameter) {
    const TThreadStart start = *static_cast<TThreadStart*>(parameter);
    delete static_cast<TThreadStart*>(parameter);
    if (TRavelinThreadsList* threads = RavelinThreadsList()) {
        const TThreadsListWrite lock(*threads);
        const int index = threads->IndexOfThreadID(GetCurrentThreadId());
        if (index >= 0) threads->GetItem(index)->HookFields[hfStackTop] = static_cast<uint32_t>(CurrentStackTop());
    }
    // An exception that leaves the routine ends in std::terminate, whose
    // handler reports it with the thrower's frames still on the stack.
    const DWORD result = start.Routine(start.Parameter);
    // This runs only on a normal return. A thread that leaves through ExitThread releases its
    // block in HookedExitThread instead.
    ReleaseThreadExceptionData();
    return result;
}

// Produces the plain-word form that is handed to the host's exports. The class name and the
// creation stack are left out.
TRavelinThreadRecordWords WordsOf(const TRavelinThreadRecord& record) {
    TRavelinThreadRecordWords words;
    words.ThreadID = record.ThreadID;
    words.Handle = record.Handle;
    words.CreatorThreadID = record.CreatorThreadID;
    words.Start = record.Start;
    words.Key = record.Key;
    std::copy(record.HookFields.begin(), record.HookFields.end(), words.HookFields);
    return words;
}

// This is false when the thread has no exception data block yet. A thread that cannot get a block
// is therefore treated as creating a program thread.
bool IsCreatingOwnThread() {
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    return data && data->CreatingOwnThread;
}

void HookImport(const char* name, void* replacement) {
    THookEngine* engine = HookEngine();
    if (!engine) return;
    // This module's own imports: the program's, or a library's that starts
    // a reporter of its own (an empty name is the program).
    const std::wstring module =
        ThisModule() == GetModuleHandleW(nullptr) ? std::wstring() : framework::ModuleFileName(ThisModule());
    void* original = nullptr;
    // Left out when it cannot be placed: the original stays in force.
    engine->HookImportInModules(std::span(&module, 1), "kernel32.dll", name, false, true, replacement, original);
}

// A framework thread is started once its object is whole: its class is
// known now, and the object may be gone by the time a report asks.
void NameFrameworkThread(TRavelinThreadRecord& record) {
    const auto routine = reinterpret_cast<uintptr_t>(framework::TThread::Routine());
    if (!record.ClassName.empty() || record.HookFields[hfOriginalRoutine] != static_cast<uint32_t>(routine)) return;
    const auto* thread =
        reinterpret_cast<const framework::TThread*>(static_cast<uintptr_t>(record.HookFields[hfOriginalParameter]));
    record.ClassName = ClassName(typeid(*thread));
}

}  // namespace

HANDLE WINAPI HookedCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                 LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                                 LPDWORD threadId) {
    TRavelinThreadsList* threads = RavelinThreadsList();
    if (!IsRavelinActive() || !threads || IsCreatingOwnThread()) {
        return realCreateThread(attributes, stackSize, startAddress, parameter, creationFlags, threadId);
    }
    threads->RemoveDeadThreads();
    auto record = TRavelinThreadsList::NewRecord();
    record->CreatorThreadID = GetCurrentThreadId();
    // Start and the hook fields keep the caller's routine and parameter, not the wrapper's, so
    // reports and NameFrameworkThread see the program's own entry point.
    record->Start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(startAddress));
    record->HookFields[hfOriginalRoutine] = record->Start;
    record->HookFields[hfOriginalParameter] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parameter));
    // ThreadProcWrapper frees this once the thread runs; if creation fails, it is freed here.
    auto* start = new TThreadStart{startAddress, parameter};
    DWORD id = 0;
    // CREATE_SUSPENDED is forced so that no code of the thread runs before its record is listed.
    // The ID is taken into a local because the caller's threadId may be null.
    HANDLE handle = realCreateThread(attributes, stackSize, ThreadProcWrapper, start, creationFlags | CREATE_SUSPENDED,
                                     &id);
    if (!handle) {
        delete start;
        return nullptr;
    }
    record->ThreadID = id;
    record->Handle = handle;
    // The words are taken before Add moves the record away. They are sent to the host only after
    // the lock is released.
    const TRavelinThreadRecordWords words = WordsOf(*record);
    {
        const TThreadsListWrite lock(*threads);
        threads->Add(std::move(record));
    }
    if (ForwardToMainModule()) {
        if (auto* host = HostExport(&Ravelin_CallCreateThread, "Ravelin_CallCreateThread")) host(&words);
    }
    // Resuming goes through HookedResumeThread so that its record gets a resumer and a creation
    // stack. For example, with creationFlags 0 the thread is resumed here. With CREATE_SUSPENDED
    // it stays suspended until the caller's own ResumeThread, which the hook also sees.
    if (threadId) *threadId = id;
    // Any flag but CREATE_SUSPENDED (a stack reservation, say) still starts
    // the thread.
    if ((creationFlags & CREATE_SUSPENDED) == 0) HookedResumeThread(handle);
    return handle;
}

// Work is skipped while IsHandlingThread holds; the thread is still resumed.
DWORD WINAPI HookedResumeThread(HANDLE thread) {
    TRavelinThreadsList* threads = RavelinThreadsList();
    if (IsRavelinActive() && threads && !IsHandlingThread()) {
        // The resuming thread's stack: how the thread came to run. Only as
        // much as a call stack is ever built from.
        const auto* from = static_cast<const uint8_t*>(__builtin_frame_address(0));
        const auto* top = reinterpret_cast<const uint8_t*>(CurrentStackTop());
        // The copy runs from this frame up to the stack top, capped at kMaxStackScanBytes. For
        // example, 300 bytes between the frame and the top give a 300-byte copy, and a deeper
        // stack is cut at the cap. The copy is made before the lock is taken, so the lock covers
        // only the record update.
        auto copy = std::make_shared<const std::vector<uint8_t>>(from, std::min(top, from + kMaxStackScanBytes));
        TRavelinThreadRecordWords words;
        int index = -1;
        {
            const TThreadsListWrite lock(*threads);
            index = threads->IndexOfHandle(thread);
            // A handle that is not in the list leaves every record unchanged and is not forwarded;
            // the copy is then dropped.
            if (index >= 0) {
                TRavelinThreadRecord& record = *threads->GetItem(index);
                record.HookFields[hfResumedBy] = GetCurrentThreadId();
                record.HookFields[hfResumed] = 1;
                NameFrameworkThread(record);
                record.CreationStack = std::move(copy);
                words = WordsOf(record);
            }
        }
        if (index >= 0 && ForwardToMainModule()) {
            if (auto* host = HostExport(&Ravelin_CallResumeThread, "Ravelin_CallResumeThread")) host(thread, &words);
        }
    }
    return realResumeThread(thread);
}

void WINAPI HookedExitThread(DWORD exitCode) {
    if (IsRavelinActive()) {
        if (TRavelinThreadsList* threads = RavelinThreadsList()) threads->RemoveCurrentThread();
        // Not into a host whose reporter is shutting down (or gone).
        if (ForwardToMainModule() && HostReporterRunning()) {
            if (auto* host = HostExport(&Ravelin_CallExitThread, "Ravelin_CallExitThread")) host();
        }
    }
    // This runs on every path, active or not, because ThreadProcWrapper's own release is never
    // reached when a thread ends here.
    ReleaseThreadExceptionData();
    realExitThread(exitCode);
    __builtin_unreachable();
}

void WINAPI HookedRaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments) {
    if (code != kThreadNamingCode && IsRavelinActive()) {
        const auto frame = static_cast<uintptr_t*>(__builtin_frame_address(0));
        // On this 32-bit stack, frame[0] is the saved frame pointer and frame[1] is the return
        // address, so frame + 2 is where the caller's pushed arguments begin. For example, a frame
        // at 0x1000 gives a callerStack of 0x1008.
        const auto callerStack = reinterpret_cast<uintptr_t>(frame + 2);
        if (TThreadExceptionData* data = CurrentThreadExceptionData()) {
            RecordCodeRaise(*data, code, flags, argumentCount, arguments, CallSiteOf(__builtin_return_address(0)),
                            callerStack, frame[0]);
        }
        if (ForwardToMainModule()) {
            if (auto* host = HostExport(&Ravelin_CallGeneralRaise, "Ravelin_CallGeneralRaise")) {
                host(code, flags, argumentCount, callerStack, arguments);
            }
        }
    }
    // The facts are stored first because the exception is dispatched inside the real routine,
    // where they are read.
    realRaiseException(code, flags, argumentCount, arguments);
}

// Each import is hooked on its own, so one that cannot be placed leaves the others in force.
void InstallHookReplacements() {
    HookImport("RaiseException", reinterpret_cast<void*>(HookedRaiseException));
    HookImport("CreateThread", reinterpret_cast<void*>(HookedCreateThread));
    HookImport("ResumeThread", reinterpret_cast<void*>(HookedResumeThread));
    HookImport("ExitThread", reinterpret_cast<void*>(HookedExitThread));
}

}  // namespace crashreport
