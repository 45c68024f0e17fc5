#pragma once

#include "crashreport/capture/ECaptureSeams.h"
#include "crashreport/capture/EFreezeThread.h"
#include "crashreport/callstack/EHandledBySEH.h"
#include "crashreport/core/ECoreOptionValues.h"
#include "crashreport/manager/EThreadsList.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The state of one capture, from the start-up (InitializeExceptionLog) to
// its balancing shutdown, owned by one object: the options in force, the
// threads list, the handler lock, the freeze watchdog, the switches and the
// seams it was started with. The hooks, filters and exported entry points
// reach it through the one process-wide pointer, CaptureRuntime(); the free
// functions below read it there and answer as an idle capture would while
// there is none.
namespace crashreport {

struct TThreadExceptionData;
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
    explicit TCaptureRuntime(const TCaptureSeams& seams);
    ~TCaptureRuntime();
    TCaptureRuntime(const TCaptureRuntime&) = delete;
    TCaptureRuntime& operator=(const TCaptureRuntime&) = delete;

    // The seams: those handed in, the handler's three as wired since.
    TCaptureSeams Seams() const;
    const TCallStackServices& CallStack() const { return callStack_; }
    TCentralHandler CentralHandler() const { return centralHandler_.load(); }
    bool DialogShown() const;
    bool (*PendingReportsWait() const)(DWORD) { return pendingReportsWait_.load(); }
    const TCaptureSeams& HandlerParts() const { return handlerParts_; }
    DWORD HandlingTimeout() const { return handlingTimeout_.load(); }
    // Each returns the previous value.
    TCentralHandler SetCentralHandler(TCentralHandler handler) { return centralHandler_.exchange(handler); }
    DWORD SetHandlingTimeout(DWORD milliseconds) { return handlingTimeout_.exchange(milliseconds); }
    // Wires in the central handler's parts (InstallCentralHandler): the
    // handler, the dialog test, the wait for pending reports, the shutdown's
    // and the internal error's parts.
    void WireHandler(const TCaptureSeams& parts);

    // The options: the module's own, and the working copy of the exception
    // being handled; null until the start-up loaded them.
    std::unique_ptr<TRavelinModuleOptionsEx> ModuleOptions;
    std::unique_ptr<TRavelinModuleOptionsEx> ActiveOptions;
    TRavelinThreadsList Threads;
    TSEHAnalyzer SEHAnalyzer;
    TFreezeWatchdog Watchdog;
    TMainThreadFacts MainThread;
    // The folder that was current when the capture started, in code page
    // 936: a restarted program starts there again.
    std::string StartFolder;
    // The roads are in place (undone by the shutdown).
    bool HooksInstalled = false;

    // The switch that lets threads' exceptions be handled at all.
    std::atomic<bool> HandlingSwitch{false};
    // Forward thread records and raises to the program that hosts this
    // module's reporter.
    std::atomic<bool> ForwardToMainModule{false};
    // A library's start-up switch: its exceptions are handled in the
    // raising thread (TCaptureSeams::handleInRaisingThread).
    bool HandleInRaisingThread = false;
    // Set while the central handler runs in the raising thread itself.
    std::atomic<bool> HandlingInSameThread{false};
    std::atomic<bool> ForcedTermination{false};
    std::atomic<TTerminateOperation> ForcedOperation{TTerminateOperation::None};
    // Raising threads waiting in the dispatcher now.
    std::atomic<int> WaitingThreads{0};

    bool IsThreadHandled(DWORD threadID) const;
    void SetThreadHandled(DWORD threadID, bool handled);

private:
    friend class THandlerLockScope;

    TCallStackServices callStack_;
    std::atomic<TCentralHandler> centralHandler_;
    std::atomic<bool (*)()> dialogShown_;
    std::atomic<bool (*)(DWORD)> pendingReportsWait_;
    std::atomic<DWORD> handlingTimeout_;
    TModuleOptionsLoader loadOptions_;
    // The parts read only on the capture's own way down and by its internal
    // errors: shuttingDown and mailInternalError.
    TCaptureSeams handlerParts_;

    // Serialises handling across the process.
    CRITICAL_SECTION handlerLock_;

    // Threads whose exceptions the library leaves alone.
    mutable SRWLOCK excludedLock_ = SRWLOCK_INIT;
    std::vector<DWORD> excluded_;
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

}  // namespace crashreport
