#include "crashreport/capture/EExceptionEntry.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/callstack/ECallStack.h"
#include "crashreport/core/ECurrentException.h"
#include "crashreport/manager/EObjectChecks.h"
#include "crashreport/core/EOSInfo.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

// Whether a frame of the program will handle the exception; `kind` becomes
// SafeCall when a safecall frame is overruled by the options.
bool HandledByProgramFrames(const TDispatchRequest& request, TExceptionKind& kind) {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (!runtime) return false;
    TSEHQuery query;
    query.ExceptionObject = request.Exception.Object;
    query.Address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request.ExceptAddress));
    query.HostCarriesReporter = runtime->ForwardsToHost();
    const TRavelinModuleOptionsEx* options = runtime->ModuleOptions();
    query.HandlingOptions = options ? options->values().HandlingOptions : 0;
    const TSEHVerdict verdict = runtime->IsHandledBySEH(query);
    if (verdict.Verdict == 1) kind = TExceptionKind::SafeCall;
    return verdict.Handled;
}

}  // namespace

bool ExceptionEntry(const TDispatchRequest& request) {
    // Before the class tests below allocate: the exception may be that the
    // program used up its memory.
    ReleaseEmergencyReserve();
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!data || InterlockedCompareExchange(&data->EntryBusy, 1, 0) != 0) return false;
    const DWORD lastError = GetLastError();
    SetCurrentException(request.Exception.Object, request.ExceptAddress, request.RaiseFlag);
    bool handled = false;
    if (IsHandlingSwitchOn() && IsThreadHandled(GetCurrentThreadId()) && request.Exception.Object &&
        !request.Exception.InheritsFrom("EAbort")) {
        if (TRavelinThreadsList* threads = RavelinThreadsList()) threads->SetReported(GetCurrentThreadId(), false);
        TDispatchRequest dispatched = request;
        if (!request.FramesMayHandle || !HandledByProgramFrames(request, dispatched.Kind)) {
            if (data->WalkStart == 0) data->WalkStart = data->RaiseStack;
            handled = DispatchException(dispatched);
            if (request.FramesMayHandle) data->RaiseReported = 1;
        }
    }
    SetLastError(lastError);
    data->EntryBusy = 0;
    return handled;
}

const void* CallSiteOf(const void* returnAddress, const void* callee) {
    const auto* code = static_cast<const uint8_t*>(returnAddress);
    if (!code) return nullptr;
    // The caller's code before its return address is readable: it ran.
    if (callee && code[-5] == 0xE8) {
        uint32_t displacement;
        std::memcpy(&displacement, code - 4, sizeof displacement);
        const auto here = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code));
        if (here + displacement == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(callee))) return code - 5;
    }
    uint32_t target = 0;
    const uint32_t site = CallSiteOf(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(code)), target);
    return site != 0 ? reinterpret_cast<const void*>(static_cast<uintptr_t>(site)) : code - 1;
}

uintptr_t CurrentStackTop() { return reinterpret_cast<uintptr_t>(GetStackBase()); }

void RecordRaise(TThreadExceptionData& data, DWORD code, const void* callSite, uintptr_t stackPointer,
                 uintptr_t framePointer) {
    data.RaiseStack = static_cast<uint32_t>(stackPointer);
    data.RaiseFrame = static_cast<uint32_t>(framePointer);
    data.WalkStart = data.RaiseStack;
    data.Context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    data.Context.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(callSite));
    data.Context.Esp = data.RaiseStack;
    data.Context.Ebp = data.RaiseFrame;
    std::memset(&data.ExceptionRecord, 0, sizeof(data.ExceptionRecord));
    data.ExceptionRecord.ExceptionCode = code;
    data.ExceptionRecord.ExceptionAddress = const_cast<void*>(callSite);
    CallStackServices().copyRaisingStack(data, stackPointer, CurrentStackTop());
}

void RecordCodeRaise(TThreadExceptionData& data, DWORD code, DWORD flags, DWORD argumentCount,
                     const ULONG_PTR* arguments, const void* callSite, uintptr_t stackPointer,
                     uintptr_t framePointer) {
    RecordRaise(data, code, callSite, stackPointer, framePointer);
    data.ExceptionRecord.ExceptionFlags = flags;
    data.ExceptionRecord.NumberParameters = std::min<DWORD>(argumentCount, EXCEPTION_MAXIMUM_PARAMETERS);
    if (arguments) {
        std::memcpy(data.ExceptionRecord.ExceptionInformation, arguments,
                    data.ExceptionRecord.NumberParameters * sizeof(ULONG_PTR));
    }
    data.RaisedCode = code;
    data.RaiseCaller = callSite;
    data.RaiseReported = 0;
}

TExceptionObjectRef ExceptionObjectOf(const std::exception_ptr& error) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &error, sizeof(object));
    return {object, ExceptionType(error)};
}

void EndAfterUnhandled() {
    if (GetCurrentThreadId() == MainThreadFacts().ThreadID) EndProcessAfterReport();
    ExitThread(1);
}

void EndProcessAfterReport() {
    // A report still on its way (a background send, a handler left behind)
    // gets its bounded time first.
    WaitForPendingReports(HandlingTimeout());
    // Not ExitProcess: it ends the other threads wherever they stand and
    // then runs the modules' detach code and the program's static
    // destructors, which free memory; a thread ended while it held the
    // heap's lock leaves it held for ever, and the program hangs instead of
    // ending. The report is done: nothing that is left needs to run.
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);  // TerminateProcess on the own process does not return
}

}  // namespace crashreport
