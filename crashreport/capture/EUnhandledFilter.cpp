#include "crashreport/capture/EUnhandledFilter.h"

#include "crashreport/capture/ECaptureState.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/core/ECoreUnits.h"

#include <windows.h>

namespace crashreport {
namespace {

LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

// A raise through RaiseException faults inside the system's routine; its
// caller, recorded by the RaiseException replacement, is where it happened.
const void* FaultAddress(const EXCEPTION_RECORD& record, const TThreadExceptionData& data) {
    if (data.RaiseCaller && data.RaisedCode == record.ExceptionCode) return data.RaiseCaller;
    return record.ExceptionAddress;
}

LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* pointers) {
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!IsRavelinActive() || !data) {
        return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
    }
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const CONTEXT& context = *pointers->ContextRecord;
    const void* address = FaultAddress(record, *data);
    TExternalExceptionStorage storage;
    EExternal* exception = MakeExternalException(record, address, storage);
    if (data->InHandler) {
        // The reporter's own handling thread faulted: an internal error, and
        // the end of that thread; the waiting thread sees it end.
        ReportInternalError("ExceptionLog.HandlingThread", std::make_exception_ptr(*exception));
        exception->~EExternal();
        ExitThread(1);
    }
    data->ExceptionRecord = record;
    data->Context = context;
    data->Context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    data->WalkStart = context.Esp;
    CallStackServices().copyRaisingStack(*data, context.Esp, CurrentStackTop());

    TDispatchRequest request;
    request.Exception = {exception, &typeid(*exception)};
    request.ExceptAddress = address;
    request.Module = GetModuleHandleW(nullptr);
    request.ExceptionRecordPtr = &data->ExceptionRecord;
    request.ContextPtr = &data->Context;
    request.StackPosition = context.Esp;
    ExceptionEntry(request);
    exception->~EExternal();
    EndAfterUnhandled();
}

}  // namespace

void InstallUnhandledFilter() { previousFilter = SetUnhandledExceptionFilter(UnhandledFilter); }

void RemoveUnhandledFilter() {
    SetUnhandledExceptionFilter(previousFilter);
    previousFilter = nullptr;
}

}  // namespace crashreport
