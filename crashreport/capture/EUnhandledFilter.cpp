#include "crashreport/capture/EUnhandledFilter.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

namespace crashreport {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
framework::UniqueVectoredHandler raiseWatch;
constexpr DWORD kRelayMarginMilliseconds = 10000;

// A raise through RaiseException faults inside the system's routine, below
// the stack of its caller that the RaiseException replacement recorded.
bool IsRecordedRaise(const EXCEPTION_RECORD& record, const CONTEXT& context, const TThreadExceptionData& data) {
    return data.RaiseCaller && data.RaisedCode == record.ExceptionCode && context.Esp < data.RaiseStack;
}

// A recorded raise happened at its caller. A call through a null or wild
// pointer faults on executing its target, outside any code; the return
// address on top of the stack names the call.
const void* FaultAddress(const EXCEPTION_RECORD& record, const CONTEXT& context, const TThreadExceptionData& data) {
    if (IsRecordedRaise(record, context, data)) return data.RaiseCaller;
    const bool executedData = record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2 &&
                              record.ExceptionInformation[1] == reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
    if (executedData) {
        const uint32_t top = *reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(context.Esp));
        if (IsReturnAddress(top)) return CallSiteOf(reinterpret_cast<const void*>(static_cast<uintptr_t>(top)));
    }
    return record.ExceptionAddress;
}

// A stack overflow is dispatched by a relay thread on behalf of the thread
// that overflowed: that stack has no room left for the dispatcher, nor for
// ending its own thread, so the relay ends it too.
struct TOverflowRelay {
    TDispatchRequest* Request;
    HANDLE RaisingThread;
};

DWORD WINAPI DispatchOnBehalf(void* parameter) {
    const auto& relay = *static_cast<TOverflowRelay*>(parameter);
    DispatchException(*relay.Request);
    if (relay.Request->RaisingThreadID == MainThreadFacts().ThreadID) EndProcessAfterReport();
    TerminateThread(relay.RaisingThread, 1);
    return 0;
}

void DispatchOverflow(TDispatchRequest& request, TThreadExceptionData& data) {
    request.RaisingThreadID = GetCurrentThreadId();
    request.RaisingThreadData = &data;
    TOverflowRelay relay{&request, nullptr};
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &relay.RaisingThread, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return;
    }
    HANDLE thread = nullptr;
    {
        const TCreatingOwnThread own(&data);
        thread = CreateThread(nullptr, 0, DispatchOnBehalf, &relay, 0, nullptr);
    }
    // The relay ends this thread; past the bound it ends itself.
    if (thread) WaitForSingleObject(thread, HandlingTimeout() + kRelayMarginMilliseconds);
}

// Reports the exception of `pointers` on the calling thread (a stack
// overflow through the relay). `framesMayHandle`: the program's frames have
// not seen it yet.
// Inlined: on an overflowed stack every frame counts.
__attribute__((always_inline)) inline void ReportFault(const EXCEPTION_POINTERS& pointers, TThreadExceptionData& data,
                                                       bool framesMayHandle) {
    const EXCEPTION_RECORD& record = *pointers.ExceptionRecord;
    const CONTEXT& context = *pointers.ContextRecord;
    const void* address = FaultAddress(record, context, data);
    TExternalExceptionStorage storage;
    EExternal* exception = MakeExternalException(record, address, storage);
    // The stack of a recorded raise was copied at the raise, from its
    // caller up; a copy from here would add the system's frames and the
    // caller's own call once more.
    if (!IsRecordedRaise(record, context, data)) {
        data.WalkStart = context.Esp;
        CallStackServices().copyRaisingStack(data, context.Esp, CurrentStackTop());
    }
    data.ExceptionRecord = record;
    data.Context = context;
    data.Context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;

    TDispatchRequest request;
    request.Exception = {exception, &typeid(*exception)};
    request.ExceptAddress = address;
    request.Module = ThisModule();
    request.ExceptionRecordPtr = &data.ExceptionRecord;
    request.ContextPtr = &data.Context;
    request.StackPosition = context.Esp;
    request.FramesMayHandle = framesMayHandle;
    if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        DispatchOverflow(request, data);
    } else {
        ExceptionEntry(request);
    }
    exception->~EExternal();
}

LONG WINAPI WatchRaise(EXCEPTION_POINTERS* pointers) {
    // Every exception of the process passes here, a stack overflow on what
    // is left of its stack: only a recorded raise's code goes further.
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) return EXCEPTION_CONTINUE_SEARCH;
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (IsRavelinActive() && data && !data->InHandler && !data->RaiseReported &&
        IsRecordedRaise(*pointers->ExceptionRecord, *pointers->ContextRecord, *data)) {
        ReportFault(*pointers, *data, true);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
    if (!HandOverFault(*pointers)) {
        return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    }
    EndAfterUnhandled();
}

}  // namespace

bool HandOverFault(const EXCEPTION_POINTERS& fault) {
    ReleaseEmergencyReserve();
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!IsRavelinActive() || !data) return false;
    if (data->InHandler) {
        // The reporter's own handling thread faulted: an internal error, and
        // the end of that thread; the waiting thread sees it end.
        TExternalExceptionStorage storage;
        EExternal* exception = MakeExternalException(
            *fault.ExceptionRecord, FaultAddress(*fault.ExceptionRecord, *fault.ContextRecord, *data), storage);
        ReportInternalError("ExceptionLog.HandlingThread", std::make_exception_ptr(*exception));
        exception->~EExternal();
        ExitThread(1);
    }
    // A raise reported where it was raised ends as any unhandled exception.
    if (!IsRecordedRaise(*fault.ExceptionRecord, *fault.ContextRecord, *data) || !data->RaiseReported) {
        ReportFault(fault, *data, false);
    }
    return true;
}

void InstallUnhandledFilter() {
    previousFilter = SetUnhandledExceptionFilter(UnhandledFilter);
    raiseWatch.reset(AddVectoredExceptionHandler(0, WatchRaise));
}

void RemoveUnhandledFilter() {
    raiseWatch.reset();
    SetUnhandledExceptionFilter(previousFilter);
    previousFilter = nullptr;
}

}  // namespace crashreport
