#pragma once

#include "crashreport/capture/ECaptureSeams.h"
#include "crashreport/capture/EFreezeThread.h"
#include "crashreport/capture/EModuleFactsGatherer.h"
#include "crashreport/callstack/EHandledBySEH.h"
#include "crashreport/core/ECoreOptionValues.h"
#include "crashreport/manager/EThreadsList.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The state of one capture, from the start-up (InitializeExceptionLog) to
// its balancing shutdown, owned by one object: the options in force, the
// threads list, the handler lock, the freeze watchdog, the switches and the
// seams it was started with. Its state is its own; the hooks, filters and
// exported entry points work through its operations, reaching it through
// the one process-wide pointer, CaptureRuntime(). The free functions at the
// end read it there for the rest of the reporter and answer as an idle
// capture would while there is none.
namespace crashreport {

struct TThreadExceptionData;
struct TExceptionHandlingRequest;
class TRavelinModuleOptionsEx;

// The main thread as the start-up saw it.
struct TMainThreadFacts {
    DWORD ThreadID = 0;
    HANDLE Handle = nullptr;  // a real handle, duplicated
    uintptr_t StackTop = 0;
    TThreadExceptionData* Data = nullptr;  // its block of exception facts
};

class TCaptureRuntime {
public:
    // `forwardToHost`: this module is a library whose host carries a
    // reporter of this version, which takes its exceptions first.
    TCaptureRuntime(const TCaptureSeams& seams, bool forwardToHost);
    ~TCaptureRuntime();
    TCaptureRuntime(const TCaptureRuntime&) = delete;
    TCaptureRuntime& operator=(const TCaptureRuntime&) = delete;

    // The start-up, in this order: the options, from the seams' loader or
    // else `storedOptions` (false when the module carries none: the capture
    // then goes), the main thread, the switch.
    bool LoadOptions(const std::string& moduleFileName, TModuleOptionsLoader storedOptions);
    void RecordMainThread();
    void SwitchHandlingOn() { handlingSwitch_ = true; }
    // The roads of the exceptions are in place; TakeRoadsDown answers
    // whether they were, and counts them gone.
    void MarkRoadsInstalled() { roadsInstalled_ = true; }
    bool TakeRoadsDown() { return std::exchange(roadsInstalled_, false); }
    // The shutdown's part of the handler (the leak report keeps the options).
    void NotifyShuttingDown() const;

    // The seams: those handed in, the handler's parts as wired since.
    TCaptureSeams Seams() const;
    const TCallStackServices& CallStack() const { return callStack_; }
    TCentralHandler CentralHandler() const { return centralHandler_.load(); }
    bool DialogShown() const;
    bool (*PendingReportsWait() const)(DWORD) { return pendingReportsWait_.load(); }
    DWORD HandlingTimeout() const { return handlingTimeout_.load(); }
    // Each returns the previous value.
    TCentralHandler SetCentralHandler(TCentralHandler handler) { return centralHandler_.exchange(handler); }
    DWORD SetHandlingTimeout(DWORD milliseconds) { return handlingTimeout_.exchange(milliseconds); }
    // Wires in the central handler's parts (InstallCentralHandler): the
    // handler, the dialog test, the wait for pending reports, the shutdown's
    // and the internal error's parts.
    void WireHandler(const TCaptureSeams& parts);
    // The internal error's report through the user's mail program; false
    // when no mail program took it, or none is wired.
    bool MailInternalError(const std::string& recipient, const std::string& subject,
                           const std::string& fileName) const;

    // The module's own options, and the working copy of the exception being
    // handled; null until LoadOptions.
    TRavelinModuleOptionsEx* ModuleOptions() const { return moduleOptions_.get(); }
    TRavelinModuleOptionsEx* WorkingOptions() const { return workingOptions_.get(); }
    TRavelinThreadsList& Threads() { return threads_; }
    const TMainThreadFacts& MainThread() const { return mainThread_; }
    // The folder that was current when the capture started, in code page
    // 936: a restarted program starts there again.
    const std::string& StartFolder() const { return startFolder_; }
    // Whether the program will catch the exception itself.
    TSEHVerdict IsHandledBySEH(const TSEHQuery& query) { return sehAnalyzer_.IsHandledBySEH(query); }

    // The switch that lets threads' exceptions be handled at all.
    bool HandlingSwitchOn() const { return handlingSwitch_.load(); }
    bool ForwardsToHost() const { return forwardToHost_; }
    // A library's exceptions are handled in the raising thread: it was
    // started so, or its host carries the reporter but could not take one.
    bool HandlesInRaisingThread() const;
    // Runs the central handler for `handling` in the calling thread, the
    // raising one; HandlingInSameThread answers true meanwhile. A failure
    // of the handler is the reporter's internal error.
    bool HandleInThisThread(const TExceptionHandlingRequest& handling);
    bool HandlingInSameThread() const { return handlingInSameThread_.load(); }

    // Raising threads waiting in the dispatcher; one counts from Enter to
    // Leave.
    void EnterWaiting() { ++waitingThreads_; }
    void LeaveWaiting() { --waitingThreads_; }
    bool AnyThreadWaiting() const { return waitingThreads_.load() != 0; }

    // Starts the freeze watchdog when the module's options switch it on (a
    // library whose options defer to its host leaves it to the host's),
    // stops it otherwise.
    void ApplyWatchdogSwitches();
    void StopWatchdog() { watchdog_.Stop(); }
    // The watchdog's thread; 0 when it does not run.
    DWORD WatchdogThreadID() const { return watchdog_.ThreadID(); }

    void StopModulesGatherer() { modulesGatherer_.reset(); }

    // The report ends the program (or restarts it) whatever the options
    // say; the options in force (the working copy while an exception is
    // handled) take the operation.
    void ForceTermination(TTerminateOperation operation);
    bool TerminationForced() const { return forcedTermination_.load(); }
    TTerminateOperation ForcedOperation() const { return forcedOperation_.load(); }

    bool IsThreadHandled(DWORD threadID) const;
    void SetThreadHandled(DWORD threadID, bool handled);

private:
    friend class THandlerLockScope;

    TCallStackServices callStack_;
    std::atomic<TCentralHandler> centralHandler_;
    std::atomic<bool (*)()> dialogShown_;
    std::atomic<bool (*)(DWORD)> pendingReportsWait_;
    std::atomic<DWORD> handlingTimeout_;
    // The parts read only on the capture's own way down and by its internal
    // errors.
    std::atomic<void (*)(const TRavelinModuleOptions&)> shuttingDown_;
    std::atomic<TInternalErrorMailer> mailInternalError_;
    const TModuleOptionsLoader loadOptions_;
    const InternalErrorHandler internalError_;
    const bool handleInRaisingThread_;
    const bool forwardToHost_;

    std::unique_ptr<TRavelinModuleOptionsEx> moduleOptions_;
    std::unique_ptr<TRavelinModuleOptionsEx> workingOptions_;
    TRavelinThreadsList threads_;
    TSEHAnalyzer sehAnalyzer_;
    TMainThreadFacts mainThread_;
    std::string startFolder_;
    bool roadsInstalled_ = false;
    std::atomic<bool> handlingSwitch_{false};
    std::atomic<bool> handlingInSameThread_{false};
    std::atomic<bool> forcedTermination_{false};
    std::atomic<TTerminateOperation> forcedOperation_{TTerminateOperation::None};
    std::atomic<int> waitingThreads_{0};

    // Serialises handling across the process.
    CRITICAL_SECTION handlerLock_;

    // Threads whose exceptions the library leaves alone.
    mutable SRWLOCK excludedLock_ = SRWLOCK_INIT;
    std::vector<DWORD> excluded_;

    // Last: stopped first, while everything its run reads is still there.
    TFreezeWatchdog watchdog_;
    std::unique_ptr<TModuleFactsGatherer> modulesGatherer_;
};

// The capture in force; nullptr while the library is not started.
TCaptureRuntime* CaptureRuntime();
// Makes `runtime` the one in force (nullptr: none); the start-up and
// shutdown call it.
void SetCaptureRuntime(TCaptureRuntime* runtime);

// Holds the handler lock of the capture in force for its scope (ExceptionManager
// holds it for the whole call); nothing while none is started.
class THandlerLockScope {
public:
    THandlerLockScope() : THandlerLockScope(CaptureRuntime()) {}
    explicit THandlerLockScope(TCaptureRuntime* runtime);
    ~THandlerLockScope();
    THandlerLockScope(const THandlerLockScope&) = delete;
    THandlerLockScope& operator=(const THandlerLockScope&) = delete;

private:
    TCaptureRuntime* runtime_;
};

// 1 while the library works; every hook tests it.
bool IsRavelinActive();
bool IsHandlingSwitchOn();
bool IsThreadHandled(DWORD threadID);
void SetThreadHandled(DWORD threadID, bool handled);
// Empty while the library is not started.
const TMainThreadFacts& MainThreadFacts();
// The folder that was current at the start-up; '' while the library is not
// started.
std::string StartFolder();

// The working options of the exception being handled; nullptr while the
// library is not started.
TRavelinModuleOptionsEx* ActiveExceptionOptions();
// The options of the calling module, or nullptr while the library is not
// started.
TRavelinModuleOptionsEx* ModuleOptions();
// The threads the program created; nullptr while the library is not started.
TRavelinThreadsList* RavelinThreadsList();

// Only while the library is active; the options in force take `operation`
// as their TerminateOperation.
void SetForcedTermination(TTerminateOperation operation);
bool ForcedTermination();
// The operation the forced termination was set with.
TTerminateOperation ForcedTerminationOperation();

}  // namespace crashreport
