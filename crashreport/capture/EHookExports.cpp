/*
 * Implements the exports through which a library's copy of the reporter feeds the host's threads
 * list and per-thread raise facts. The thread calls copy the cross-module word record into this
 * module's thread record under the list's write lock. The exception call stores the record,
 * context and a stack copy in the calling thread's data. When asked to, and only off the main
 * thread, it also reports through ExceptionEntry. The raise call only records the raise.
 */
#include "crashreport/capture/EHookExports.h"

#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreSystem.h"

#include <algorithm>
#include <atomic>
#include <typeinfo>

namespace crashreport {
namespace {

// Copied field by field because the word record has the fixed layout that crosses modules; the
// hook fields go in order into the record's array.
void CopyWords(const TRavelinThreadRecordWords& words, TRavelinThreadRecord& record) {
    record.ThreadID = words.ThreadID;
    record.Handle = words.Handle;
    record.CreatorThreadID = words.CreatorThreadID;
    record.Start = words.Start;
    record.Key = words.Key;
    std::copy(std::begin(words.HookFields), std::end(words.HookFields), record.HookFields.begin());
}

}  // namespace

bool ForwardToMainModule() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->ForwardsToHost();
}

}  // namespace crashreport

using namespace crashreport;

void WINAPI Ravelin_CallCreateThread(const TRavelinThreadRecordWords* words) {
    TRavelinThreadsList* threads = RavelinThreadsList();
    if (!words || !threads) return;
    // Dead threads are dropped and the record allocated before the write lock is taken, so the
    // locked part only adds it.
    threads->RemoveDeadThreads();
    auto record = TRavelinThreadsList::NewRecord();
    CopyWords(*words, *record);
    const TThreadsListWrite lock(*threads);
    threads->Add(std::move(record));
}

void WINAPI Ravelin_CallResumeThread(HANDLE thread, const TRavelinThreadRecordWords* words) {
    TRavelinThreadsList* threads = RavelinThreadsList();
    if (!words || !threads) return;
    const TThreadsListWrite lock(*threads);
    // A handle not in the list gives an index below 0 and changes nothing.
    const int index = threads->IndexOfHandle(thread);
    if (index >= 0) {
        TRavelinThreadRecord& record = *threads->GetItem(index);
        CopyWords(*words, record);
        // Set after the copy, so the record is marked resumed whatever the words carried.
        record.HookFields[hfResumed] = 1;
    }
}

void WINAPI Ravelin_CallExitThread() {
    if (TRavelinThreadsList* threads = RavelinThreadsList()) threads->RemoveCurrentThread();
}

void WINAPI Ravelin_CallExceptObject(const EXCEPTION_RECORD* record, const CONTEXT* context, uint8_t report) {
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!IsRavelinActive() || !data || !record || !context) return;
    data->ExceptionRecord = *record;
    data->Context = *context;
    // Only the control and integer registers of the copy are marked valid.
    data->Context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    // A non-zero WalkStart makes a later ExceptionManagerFor on this thread walk from the faulting
    // stack pointer rather than from its own frame.
    data->WalkStart = context->Esp;
    // The caller's frames from the raise up are still in place: a library
    // that hands its exception on next has it walked from this copy.
    CallStackServices().copyRaisingStack(*data, context->Esp, CurrentStackTop());
    // Built in place on this stack, and destroyed explicitly at the end whether or not it was
    // reported.
    TExternalExceptionStorage storage;
    EExternal* exception = MakeExternalException(*record, record->ExceptionAddress, storage);
    // The main thread's exception may still be handled by the program: its
    // facts are kept above and nothing is reported.
    if (report == kExceptObjectReport && GetCurrentThreadId() != MainThreadFacts().ThreadID) {
        TDispatchRequest request;
        request.Exception = {exception, &typeid(*exception)};
        request.ExceptAddress = record->ExceptionAddress;
        request.Module = ThisModule();
        request.ExceptionRecordPtr = &data->ExceptionRecord;
        request.ContextPtr = &data->Context;
        request.StackPosition = context->Esp;
        ExceptionEntry(request);
    }
    exception->~EExternal();
}

void WINAPI Ravelin_CallGeneralRaise(DWORD code, DWORD flags, DWORD argumentCount, uintptr_t raiseStack,
                                     const ULONG_PTR* arguments) {
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!IsRavelinActive() || !data) return;
    // The call site comes from this function's return address, which is the library code that
    // called the export.
    RecordCodeRaise(*data, code, flags, argumentCount, arguments, CallSiteOf(__builtin_return_address(0)),
                    raiseStack, 0);
}
