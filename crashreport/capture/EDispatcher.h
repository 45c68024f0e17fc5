#pragma once

#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/capture/EThreadExceptionData.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

// The exception dispatcher: lets one exception at a time through
// (HandlerLock), collects the raising thread's facts and runs the central
// handler on a fresh handling thread while the raising thread waits, serving
// the work the handler passes back to it (SyncWithRaisingThread).
//
// Every wait is bounded by the reporter's own work: the raising thread stops
// waiting when the handling thread ends, dies, or has worked longer than the
// handling time-out. The time the handler waits for the person (a dialog,
// a message box: the work it passes back to the raising thread, and what it
// marks with TWaitForPerson) does not count. A handler left behind after
// its time-out keeps its own state and its own way to its raising thread;
// the next exception waits for it (bounded) before its handler starts.
// A fault on the handling thread becomes an internal error of the reporter.
//
// In a library the dispatcher first hands the exception to its host's
// reporter (EHostForwarding.h); what stays in the library is handled in
// the raising thread itself when the library was started so, or when its
// host carries the reporter but could not take it.
namespace crashreport {

struct TDispatchRequest {
    TExceptionObjectRef Exception;
    // Keeps the object alive past the dispatch (a handler left behind, a
    // send in the background); null: the object is the raising code's, and
    // only its message and class are kept.
    std::shared_ptr<const void> ExceptionOwner;
    const void* ExceptAddress = nullptr;
    uint8_t RaiseFlag = 0;
    const TCapturedStack* PrebuiltStack = nullptr;
    uint8_t HandledFlag = 0;
    TExceptionKind Kind = TExceptionKind::Ordinary;
    HMODULE Module = nullptr;
    TCallerKind CallerKind = TCallerKind::Hooks;
    EXCEPTION_RECORD* ExceptionRecordPtr = nullptr;
    CONTEXT* ContextPtr = nullptr;
    uint32_t StackPosition = 0;
    uint32_t StackTop = 0;
    // The thread the exception belongs to, when another thread dispatches
    // on its behalf (its stack has no room left); 0 and null for the
    // calling thread.
    DWORD RaisingThreadID = 0;
    TThreadExceptionData* RaisingThreadData = nullptr;
    // The exception has not passed the program's frames yet (a raise seen
    // before the frames are searched): a frame of the program may still
    // handle it, and ExceptionEntry asks IsHandledBySEH first.
    bool FramesMayHandle = false;
};

// True when the exception counts as handled by the library; false when the
// library is off, the exception is an EAbort, nested in its thread, or was
// declined.
bool DispatchException(const TDispatchRequest& request);

// What the handling reads of the raising thread (`data`) and of the
// exception, copied while the raising thread waits (TRaiseCopies): the
// facts with the context and record the request names, its prebuilt stack,
// the object's owner and the message of a std::exception (a message that
// cannot be read gives the fault instead).
std::shared_ptr<TRaiseCopies> CopyRaiseForHandling(const TDispatchRequest& request,
                                                  const TThreadExceptionData& data);

// How long a handling thread of the capture in force may work on one
// exception, the time it waits for the person left out (its seams set it).
DWORD HandlingTimeout();

// Marks, on a handling thread, a wait for the person (a message box): its
// time does not count against the handling time-out. Nothing elsewhere.
class TWaitForPerson {
public:
    TWaitForPerson();
    ~TWaitForPerson();
    TWaitForPerson(const TWaitForPerson&) = delete;
    TWaitForPerson& operator=(const TWaitForPerson&) = delete;

private:
    TDispatchChannel* channel_;
};

// Gives back the emergency reserve of address space, so that the report
// finds memory where the program used it all up. The roads call it before
// anything of theirs allocates; the dispatcher takes the reserve again when
// the exception is dealt with.
void ReleaseEmergencyReserve();

// Work that goes on after its exception's dispatch returned: handlers left
// behind after their time-out, and what the central handler registers (a
// background send). Waits for it at most `milliseconds`; true when none is
// left. The roads that end the program after a report call it first.
// The central handler's part of that wait comes from the capture's seams.
bool WaitForPendingReports(DWORD milliseconds);

// On a handling thread, runs `procedure` on the thread that waits for it
// (its raising thread) and returns when it is done; anywhere else, or once
// that thread waits no more, runs it at once on the calling thread.
void SyncWithRaisingThread(const std::function<void()>& procedure);

// Handles up to 11 waiting messages of the calling thread: input is
// dropped with a beep, every other message dispatched; a WM_QUIT is posted
// again so that the program's own loop still sees it.
void PumpShortMessages();

// Takes the emergency reserve; the start-up calls it once.
void InitializeDispatcher();
// Waits (bounded) for a report in progress and what outlives it, and gives
// the reserve back; the shutdown calls it.
void FinalizeDispatcher();

// True while an exception is being handled somewhere in the process.
bool IsExceptionBeingHandled();

// True while the calling thread is a handling thread running the central
// handler.
bool IsHandlingThread();

// True while the central handler runs in the raising thread itself: a
// library started to handle its exceptions so (TCaptureSeams), or whose
// host's reporter could not take one.
bool HandlingInSameThread();

}  // namespace crashreport
