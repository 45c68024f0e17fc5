#include "crashreport/capture/ECaptureRuntime.h"

#include "crashreport/capture/EExceptionLog.h"
#include "framework/SlimLockHold.h"

#include <algorithm>

namespace crashreport {
namespace {

// The one process-wide pointer to the capture's state.
std::atomic<TCaptureRuntime*> runtimeInForce{nullptr};

}  // namespace

TCaptureRuntime::TCaptureRuntime(const TCaptureSeams& seams)
    : callStack_{seams.callStack.copyRaisingStack ? seams.callStack.copyRaisingStack : CopyUsedStack,
                 seams.callStack.buildCallStack ? seams.callStack.buildCallStack : ResolvedCallStack},
      centralHandler_(seams.centralHandler),
      dialogShown_(seams.dialogShown),
      pendingReportsWait_(seams.pendingReportsWait),
      handlingTimeout_(seams.handlingTimeout),
      loadOptions_(seams.loadOptions),
      handlerParts_(seams) {
    HandleInRaisingThread = seams.handleInRaisingThread;
    InitializeCriticalSection(&handlerLock_);
}

TCaptureRuntime::~TCaptureRuntime() { DeleteCriticalSection(&handlerLock_); }

TCaptureSeams TCaptureRuntime::Seams() const {
    TCaptureSeams seams;
    seams.loadOptions = loadOptions_;
    seams.callStack = callStack_;
    seams.centralHandler = centralHandler_.load();
    seams.dialogShown = dialogShown_.load();
    seams.pendingReportsWait = pendingReportsWait_.load();
    seams.handlingTimeout = handlingTimeout_.load();
    seams.shuttingDown = handlerParts_.shuttingDown;
    seams.mailInternalError = handlerParts_.mailInternalError;
    seams.handleInRaisingThread = HandleInRaisingThread;
    return seams;
}

bool TCaptureRuntime::DialogShown() const {
    bool (*test)() = dialogShown_.load();
    return test && test();
}

void TCaptureRuntime::WireHandler(const TCaptureSeams& parts) {
    centralHandler_ = parts.centralHandler;
    dialogShown_ = parts.dialogShown;
    pendingReportsWait_ = parts.pendingReportsWait;
    handlerParts_.shuttingDown = parts.shuttingDown;
    handlerParts_.mailInternalError = parts.mailInternalError;
}

bool TCaptureRuntime::IsThreadHandled(DWORD threadID) const {
    const framework::SharedHold hold(excludedLock_);
    return std::find(excluded_.begin(), excluded_.end(), threadID) == excluded_.end();
}

void TCaptureRuntime::SetThreadHandled(DWORD threadID, bool handled) {
    const framework::ExclusiveHold hold(excludedLock_);
    std::erase(excluded_, threadID);
    if (!handled) excluded_.push_back(threadID);
}

TCaptureRuntime* CaptureRuntime() { return runtimeInForce.load(); }
void SetCaptureRuntime(TCaptureRuntime* runtime) { runtimeInForce = runtime; }

THandlerLockScope::THandlerLockScope(TCaptureRuntime* runtime) : runtime_(runtime) {
    if (runtime_) EnterCriticalSection(&runtime_->handlerLock_);
}

THandlerLockScope::~THandlerLockScope() {
    if (runtime_) LeaveCriticalSection(&runtime_->handlerLock_);
}

bool IsRavelinActive() { return CaptureRuntime() != nullptr; }

bool IsHandlingSwitchOn() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->HandlingSwitch;
}

bool IsThreadHandled(DWORD threadID) {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return !runtime || runtime->IsThreadHandled(threadID);
}

void SetThreadHandled(DWORD threadID, bool handled) {
    if (TCaptureRuntime* runtime = CaptureRuntime()) runtime->SetThreadHandled(threadID, handled);
}

const TMainThreadFacts& MainThreadFacts() {
    static const TMainThreadFacts none;
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->MainThread : none;
}

std::string StartFolder() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->StartFolder : std::string();
}

}  // namespace crashreport
