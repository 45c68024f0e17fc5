/*
 * Implements TCaptureRuntime, the state of one capture, and the free functions that reach it
 * through one atomic process-wide pointer set by SetCaptureRuntime. The start-up builds the
 * runtime from seams, then calls LoadOptions, RecordMainThread and SwitchHandlingOn; WireHandler
 * later swaps in the central handler's parts, held in atomics so handling threads can read them
 * while they change. Each free function reads the pointer once and, while no capture is in force,
 * gives the idle answer: null, empty, false, None, or "handled" for threads. The handler lock, the
 * excluded-threads list and the watchdog belong to the runtime.
 */
#include "crashreport/capture/ECaptureRuntime.h"

#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/machinecode/EPEImage.h"
#include "framework/CodePage.h"
#include "framework/SlimLockHold.h"

#include <algorithm>

namespace crashreport {
namespace {

// The one process-wide pointer to the capture's state.
std::atomic<TCaptureRuntime*> runtimeInForce{nullptr};

std::string CurrentFolder() {
    wchar_t folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    // GetCurrentDirectoryW returns the size it needs when the buffer is too small, so a length of
    // MAX_PATH or more means the folder did not fit; that and a failure both give an empty string.
    if (length == 0 || length >= MAX_PATH) return {};
    return framework::WideToCp936(std::wstring(folder, length));
}

}  // namespace

// A null part of the seams' call-stack pair falls back to its default; every other seam is taken
// as given, null included.
TCaptureRuntime::TCaptureRuntime(const TCaptureSeams& seams, bool forwardToHost)
    : callStack_{seams.callStack.copyRaisingStack ? seams.callStack.copyRaisingStack : CopyUsedStack,
                 seams.callStack.buildCallStack ? seams.callStack.buildCallStack : ResolvedCallStack},
      centralHandler_(seams.centralHandler),
      dialogShown_(seams.dialogShown),
      pendingReportsWait_(seams.pendingReportsWait),
      handlingTimeout_(seams.handlingTimeout),
      shuttingDown_(seams.shuttingDown),
      mailInternalError_(seams.mailInternalError),
      loadOptions_(seams.loadOptions),
      internalError_(seams.internalError),
      handleInRaisingThread_(seams.handleInRaisingThread),
      forwardToHost_(forwardToHost),
      startFolder_(CurrentFolder()) {
    // The lock must exist before any THandlerLockScope enters it; the destructor deletes it last.
    InitializeCriticalSection(&handlerLock_);
    // GCC's code registers no structured-exception frames of its own (its
    // unwinder works from tables), so no handler of a run time is known:
    // only frames that foreign code registered can make an exception count
    // as handled.
    sehAnalyzer_.SetRunTimeHandlers({});
}

TCaptureRuntime::~TCaptureRuntime() {
    // Stopped before the handle is closed and the lock deleted.
    watchdog_.Stop();
    if (mainThread_.Handle) CloseHandle(mainThread_.Handle);
    DeleteCriticalSection(&handlerLock_);
}

bool TCaptureRuntime::LoadOptions(const std::string& moduleFileName, TModuleOptionsLoader storedOptions) {
    // Built aside, so a failed load leaves moduleOptions_ and workingOptions_ as they were and
    // returns false.
    auto options = std::make_unique<TRavelinModuleOptionsEx>(moduleFileName);
    // The seams' loader, when one was handed in, wins over the module's stored options.
    const TModuleOptionsLoader load = loadOptions_ ? loadOptions_ : storedOptions;
    if (!load(*options)) return false;
    moduleOptions_ = std::move(options);
    // The options in force from now on, where the process's other modules
    // read them.
    moduleOptions_->StoreShared();
    // The working copy has no module handle: what is changed in it while a
    // report is made never counts as the module's own options.
    workingOptions_ = std::make_unique<TRavelinModuleOptionsEx>("");
    workingOptions_->SetModuleName(moduleFileName);
    // The working copy takes the module's values only after its name is set.
    workingOptions_->Assign(*moduleOptions_);
    return true;
}

void TCaptureRuntime::RecordMainThread() {
    mainThread_.ThreadID = GetCurrentThreadId();
    // GetCurrentThread gives a pseudo-handle that means whichever thread uses it; the duplicate is
    // a real handle to the main thread that other threads can use.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread_.Handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    mainThread_.StackTop = reinterpret_cast<uintptr_t>(GetStackBase());
    mainThread_.Data = CurrentThreadExceptionData();
    TRavelinThreadRecord& record = threads_.AddNew();
    record.ThreadID = mainThread_.ThreadID;
    record.Handle = mainThread_.Handle;
    // The stack top goes into a 32-bit hook field.
    record.HookFields[hfStackTop] = static_cast<uint32_t>(mainThread_.StackTop);
}

void TCaptureRuntime::NotifyShuttingDown() const {
    // Runs only when a shutdown part is wired and options have been loaded.
    if (auto* shuttingDown = shuttingDown_.load(); shuttingDown && moduleOptions_) shuttingDown(*moduleOptions_);
}

TCaptureSeams TCaptureRuntime::Seams() const {
    // Each atomic is loaded on its own, so a snapshot taken during WireHandler may mix old and new
    // parts.
    TCaptureSeams seams;
    seams.loadOptions = loadOptions_;
    seams.callStack = callStack_;
    seams.centralHandler = centralHandler_.load();
    seams.dialogShown = dialogShown_.load();
    seams.pendingReportsWait = pendingReportsWait_.load();
    seams.handlingTimeout = handlingTimeout_.load();
    seams.shuttingDown = shuttingDown_.load();
    seams.mailInternalError = mailInternalError_.load();
    seams.internalError = internalError_;
    seams.handleInRaisingThread = handleInRaisingThread_;
    return seams;
}

bool TCaptureRuntime::DialogShown() const {
    bool (*test)() = dialogShown_.load();
    // False when no test is wired.
    return test && test();
}

void TCaptureRuntime::WireHandler(const TCaptureSeams& parts) {
    // The handling timeout, the loader, the internal-error handler, the raising-thread switch and
    // the call-stack pair are not touched here.
    centralHandler_ = parts.centralHandler;
    dialogShown_ = parts.dialogShown;
    pendingReportsWait_ = parts.pendingReportsWait;
    shuttingDown_ = parts.shuttingDown;
    mailInternalError_ = parts.mailInternalError;
    // What a handler reads at the fault is read ahead of it, until the
    // shutdown, by a program's reporter only: a library's thread could
    // outlive the library.
    if (centralHandler_ && !modulesGatherer_ && ThisModule() == GetModuleHandleW(nullptr)) {
        modulesGatherer_ = TModuleFactsGatherer::Start(parts.readAhead);
    }
}

bool TCaptureRuntime::MailInternalError(const std::string& recipient, const std::string& subject,
                                        const std::string& fileName) const {
    const TInternalErrorMailer mail = mailInternalError_.load();
    // False when no mailer is wired.
    return mail && mail(recipient, subject, fileName);
}

bool TCaptureRuntime::HandlesInRaisingThread() const {
    // False in an executable whatever the switches; only a DLL handles in the raising thread.
    return (handleInRaisingThread_ || forwardToHost_) && IsDLLImage(ThisModule());
}

bool TCaptureRuntime::HandleInThisThread(const TExceptionHandlingRequest& handling) {
    bool handled = false;
    // Set before the handler runs and cleared after it, on return or on a caught exception alike.
    handlingInSameThread_ = true;
    try {
        // With no handler wired the exception counts as not handled.
        if (const TCentralHandler handler = CentralHandler()) handled = handler(handling);
    } catch (...) {
        // No exception leaves this method: a failing handler is reported and counts as not
        // handled.
        ReportInternalError("ExceptionLog.HandlingThread", std::current_exception());
    }
    handlingInSameThread_ = false;
    return handled;
}

void TCaptureRuntime::ApplyWatchdogSwitches() {
    const TRavelinModuleOptionsEx* options = moduleOptions_.get();
    // The freeze watchdog of a library that hands its exceptions to its
    // host is the host's, when its options defer to the host.
    const bool leftToHost =
        forwardToHost_ && options && HasOption(options->values().HandlingOptions, handling_options::kDeferToHost);
    // Missing options, an inactive module, a switched-off freeze check or a host that takes it
    // over all stop the watchdog.
    if (options && options->Activate() && options->values().FreezeActivate && !leftToHost) {
        watchdog_.Start();
    } else {
        watchdog_.Stop();
    }
}

void TCaptureRuntime::ForceTermination(TTerminateOperation operation) {
    // The operation is stored before the flag, so a reader that sees the flag set also sees this
    // operation.
    forcedOperation_ = operation;
    forcedTermination_ = true;
    // While a raising thread waits in the dispatcher the working copy is the one in force; before
    // LoadOptions both are null and only the flags change.
    TRavelinModuleOptionsEx* options = AnyThreadWaiting() ? workingOptions_.get() : moduleOptions_.get();
    if (options) options->Set(&TRavelinOptionValues::TerminateOperation, static_cast<uint8_t>(operation));
}

bool TCaptureRuntime::IsThreadHandled(DWORD threadID) const {
    // A shared hold lets many threads test at once; a thread counts as handled when it is absent
    // from the excluded list.
    const framework::SharedHold hold(excludedLock_);
    return std::find(excluded_.begin(), excluded_.end(), threadID) == excluded_.end();
}

void TCaptureRuntime::SetThreadHandled(DWORD threadID, bool handled) {
    const framework::ExclusiveHold hold(excludedLock_);
    // Erased first, so a thread appears at most once; marking it handled only removes it.
    std::erase(excluded_, threadID);
    if (!handled) excluded_.push_back(threadID);
}

TCaptureRuntime* CaptureRuntime() { return runtimeInForce.load(); }
void SetCaptureRuntime(TCaptureRuntime* runtime) { runtimeInForce = runtime; }

THandlerLockScope::THandlerLockScope(TCaptureRuntime* runtime) : runtime_(runtime) {
    // The pointer is kept, so the destructor leaves the same lock even if another runtime is put
    // in force meanwhile; with none, both do nothing.
    if (runtime_) EnterCriticalSection(&runtime_->handlerLock_);
}

THandlerLockScope::~THandlerLockScope() {
    if (runtime_) LeaveCriticalSection(&runtime_->handlerLock_);
}

bool IsRavelinActive() { return CaptureRuntime() != nullptr; }

bool IsHandlingSwitchOn() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->HandlingSwitchOn();
}

bool IsThreadHandled(DWORD threadID) {
    const TCaptureRuntime* runtime = CaptureRuntime();
    // With no capture in force every thread counts as handled.
    return !runtime || runtime->IsThreadHandled(threadID);
}

void SetThreadHandled(DWORD threadID, bool handled) {
    if (TCaptureRuntime* runtime = CaptureRuntime()) runtime->SetThreadHandled(threadID, handled);
}

const TMainThreadFacts& MainThreadFacts() {
    // Static, so the reference returned for the idle case stays valid.
    static const TMainThreadFacts none;
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->MainThread() : none;
}

std::string StartFolder() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    // Returned by value, so the caller's string does not depend on the runtime staying alive.
    return runtime ? runtime->StartFolder() : std::string();
}

TRavelinModuleOptionsEx* ActiveExceptionOptions() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->WorkingOptions() : nullptr;
}

TRavelinModuleOptionsEx* ModuleOptions() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->ModuleOptions() : nullptr;
}

TRavelinThreadsList* RavelinThreadsList() {
    TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? &runtime->Threads() : nullptr;
}

void SetForcedTermination(TTerminateOperation operation) {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (runtime) runtime->ForceTermination(operation);
}

bool ForcedTermination() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->TerminationForced();
}

TTerminateOperation ForcedTerminationOperation() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->ForcedOperation() : TTerminateOperation::None;
}

}  // namespace crashreport
