#include "crashreport/capture/EDispatcher.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/capture/EHostForwarding.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/core/ECurrentException.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/machinecode/EPEImage.h"
#include "framework/FaultGuard.h"
#include "framework/UniqueHandle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>

namespace crashreport {

// What one raising thread and its handling thread share for one dispatch.
// Shared by both (the handling thread may outlive the raising thread's
// wait), freed by the last of them.
struct TDispatchChannel {
    explicit TDispatchChannel(DWORD raisingThreadID) : RaisingThreadID(raisingThreadID) {}
    const DWORD RaisingThreadID;
    // The procedure posted by SyncWithRaisingThread, served by the raising
    // thread in its wait.
    std::atomic<const std::function<void()>*> Posted{nullptr};
    // Set when a procedure is posted, and when it was served: each side
    // wakes at once, and looks again after a poll's time at the latest.
    const framework::UniqueKernelHandle PostedSignal{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    const framework::UniqueKernelHandle ServedSignal{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    // The raising thread still waits and serves.
    std::atomic<bool> Open{true};
    // Waits for the person under way on the handling thread.
    std::atomic<int> PersonWaits{0};
};

namespace {

constexpr SIZE_T kEmergencyReserveSize = 0x1000000;
constexpr DWORD kPollMilliseconds = 10;
// The handling thread has ended its work; what is left is its exit.
constexpr DWORD kEndWaitMilliseconds = 5000;
// Handlers left behind after their time-out that are still followed.
constexpr size_t kMaxAbandoned = 8;

// Process-wide rather than the runtime's: the roads give the reserve back
// before they look for the runtime, and a handler left behind may outlive
// the capture that left it (the next start-up's first exception waits for
// it).
std::atomic<void*> emergencyReserve{nullptr};
// Handlers left behind, as handles of their threads; guarded by their own
// lock (taken by the exit path too, which may not hold HandlerLock).
SRWLOCK abandonedLock = SRWLOCK_INIT;
HANDLE abandoned[kMaxAbandoned] = {};

void ReserveEmergency() {
    if (emergencyReserve.load()) return;
    void* reserve = VirtualAlloc(nullptr, kEmergencyReserveSize, MEM_RESERVE, PAGE_NOACCESS);
    void* expected = nullptr;
    // Another thread reserved meanwhile: one reserve is enough.
    if (reserve && !emergencyReserve.compare_exchange_strong(expected, reserve)) VirtualFree(reserve, 0, MEM_RELEASE);
}

// Runs the posted procedure, if any; its time is the raising thread's, not
// the handler's. True when one ran.
bool ServePostedProcedure(TDispatchChannel& channel) {
    const std::function<void()>* procedure = channel.Posted.load();
    if (!procedure) return false;
    try {
        (*procedure)();
    } catch (...) {
        // The poster's work failed on this thread; the poster is told
        // nothing more than that its slot is free again, as it would be by
        // a normal return.
    }
    channel.Posted = nullptr;
    if (channel.ServedSignal) SetEvent(channel.ServedSignal.get());
    return true;
}

// Waits a poll's time at most for `signal` (without one, the whole poll).
void AwaitSignal(const framework::UniqueKernelHandle& signal) {
    if (signal) {
        WaitForSingleObject(signal.get(), kPollMilliseconds);
    } else {
        Sleep(kPollMilliseconds);
    }
}

// Waits a poll's time at most for the handling thread's end or a posted
// procedure; true when the thread ended.
bool AwaitHandlingThread(HANDLE thread, const TDispatchChannel& channel) {
    const HANDLE waited[] = {thread, channel.PostedSignal.get()};
    const DWORD count = channel.PostedSignal ? 2 : 1;
    return WaitForMultipleObjects(count, waited, FALSE, kPollMilliseconds) == WAIT_OBJECT_0;
}

// Follows a handler left behind through `thread`, a handle of its own.
void FollowAbandoned(HANDLE thread) {
    AcquireSRWLockExclusive(&abandonedLock);
    HANDLE* slot = std::find(std::begin(abandoned), std::end(abandoned), nullptr);
    if (slot != std::end(abandoned)) {
        *slot = thread;
        thread = nullptr;
    }
    ReleaseSRWLockExclusive(&abandonedLock);
    // More handlers left behind than are followed: this one is not waited for.
    if (thread) CloseHandle(thread);
}

DWORD MillisecondsUntil(DWORD deadline) {
    const DWORD now = GetTickCount();
    return static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
}

// Waits until `deadline` (GetTickCount) for the handlers left behind; true
// when none is left. With `forgetStragglers`, those still running at the
// deadline are not waited for again (by the next exception).
bool WaitForAbandoned(DWORD deadline, bool forgetStragglers) {
    // Copies of the handles: another thread may close the followed ones.
    HANDLE waiting[kMaxAbandoned];
    DWORD count = 0;
    AcquireSRWLockShared(&abandonedLock);
    for (HANDLE thread : abandoned) {
        if (thread && DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &waiting[count], SYNCHRONIZE,
                                      FALSE, 0)) {
            ++count;
        }
    }
    ReleaseSRWLockShared(&abandonedLock);
    const bool ended =
        count == 0 || WaitForMultipleObjects(count, waiting, TRUE, MillisecondsUntil(deadline)) != WAIT_TIMEOUT;
    for (DWORD i = 0; i < count; ++i) CloseHandle(waiting[i]);
    AcquireSRWLockExclusive(&abandonedLock);
    for (HANDLE& thread : abandoned) {
        if (thread && (forgetStragglers || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)) {
            CloseHandle(thread);
            thread = nullptr;
        }
    }
    ReleaseSRWLockExclusive(&abandonedLock);
    return ended;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_CHAR) || (message >= WM_SYSKEYDOWN && message <= WM_SYSCHAR) ||
           (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK);
}

void TakeFocusFacts(TExceptNotifyParams& params) {
    HWND focusWindow = GetFocus();
    params.FocusWindow = focusWindow;
    char className[256] = "";
    if (!focusWindow || GetClassNameA(focusWindow, className, sizeof(className)) == 0) return;
    params.FocusClassName = className;
    char text[256] = "";
    const int length = GetWindowTextA(focusWindow, text, sizeof(text));
    if (length <= 0) return;
    params.FocusText.assign(text, length);
    const bool isEdit = params.FocusClassName.find("EDIT") != std::string::npos ||
                        params.FocusClassName.find("Edit") != std::string::npos;
    if (isEdit && (GetWindowLongA(focusWindow, GWL_STYLE) & ES_PASSWORD) != 0) params.FocusText.assign(length, '*');
}

// The clean-up after each dispatch.
void ClearRaiseFacts(TThreadExceptionData& data) {
    ClearCurrentException();
    data.WalkStart = 0;
    data.Context.ContextFlags = 0;
    std::memset(&data.ExceptionRecord, 0, sizeof(data.ExceptionRecord));
}

// One handling thread: runs the central handler for one exception. The
// raising thread owns it while it waits; a thread left behind after its
// time-out owns itself and goes when its handler returns.
class TExceptionThread {
public:
    TExceptionThread(TExceptionHandlingRequest request, TCentralHandler handler,
                     std::shared_ptr<TDispatchChannel> channel)
        : request_(std::move(request)), handler_(handler), channel_(std::move(channel)) {}

    bool Start() {
        DWORD id = 0;
        {
            const TCreatingOwnThread own;
            handle_ = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &id);
        }
        if (!handle_) return false;
        SetThreadPriority(handle_, THREAD_PRIORITY_HIGHEST);
        ResumeThread(handle_);
        return true;
    }
    ~TExceptionThread() {
        if (handle_) CloseHandle(handle_);
    }

    HANDLE Handle() const { return handle_; }
    bool Running() const { return state_.load() == kRunning; }
    bool Handled() const { return handled_; }
    TDispatchChannel& Channel() const { return *channel_; }

    // Leaves the thread to itself; false when it finished meanwhile (the
    // caller keeps it then).
    bool Abandon() {
        int running = kRunning;
        return state_.compare_exchange_strong(running, kAbandoned);
    }

private:
    enum : int { kRunning, kFinished, kAbandoned };

    static DWORD WINAPI ThreadProc(void* parameter) {
        static_cast<TExceptionThread*>(parameter)->Execute();
        return 0;
    }

    void Execute() {
        TThreadExceptionData* own = CurrentThreadExceptionData();
        if (own) {
            own->InHandler = 1;
            own->Channel = channel_.get();
        }
        try {
            if (handler_) handled_ = handler_(request_);
        } catch (...) {
            ReportInternalError("ExceptionLog.HandlingThread", std::current_exception());
        }
        if (own) {
            own->InHandler = 0;
            own->Channel = nullptr;
        }
        int running = kRunning;
        if (!state_.compare_exchange_strong(running, kFinished)) delete this;
    }

    TExceptionHandlingRequest request_;
    const TCentralHandler handler_;
    std::shared_ptr<TDispatchChannel> channel_;
    HANDLE handle_ = nullptr;
    std::atomic<int> state_{kRunning};
    std::atomic<bool> handled_{false};
};

// Owns HandlerLock and the thread's InDispatcher for one dispatch, so that
// every way out releases both.
class TDispatchScope {
public:
    TDispatchScope(TCaptureRuntime& runtime, TThreadExceptionData* data) : lock_(&runtime), data_(data) {}
    ~TDispatchScope() {
        if (owned_) data_->InDispatcher = 0;
        ReserveEmergency();
    }
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;

    // False when the thread is already in the dispatcher.
    bool Claim() {
        if (!data_ || data_->InDispatcher) return false;
        data_->InDispatcher = 1;
        owned_ = true;
        return true;
    }

private:
    const THandlerLockScope lock_;
    TThreadExceptionData* data_;
    bool owned_ = false;
};

// Counts the calling thread among the waiting raising threads for the time
// of one dispatch, and closes its channel when it waits no more.
class TWaitingScope {
public:
    TWaitingScope(TCaptureRuntime& runtime, TDispatchChannel& channel) : runtime_(runtime), channel_(channel) {
        runtime_.EnterWaiting();
    }
    ~TWaitingScope() {
        channel_.Open = false;
        runtime_.LeaveWaiting();
    }
    TWaitingScope(const TWaitingScope&) = delete;
    TWaitingScope& operator=(const TWaitingScope&) = delete;

private:
    TCaptureRuntime& runtime_;
    TDispatchChannel& channel_;
};

// The central handler in the raising thread itself (a library's mode):
// its work passed back to the raising thread runs at once.
bool HandleInThisThread(TCaptureRuntime& runtime, const TExceptionHandlingRequest& handling,
                        TThreadExceptionData& data) {
    TDispatchChannel channel(GetCurrentThreadId());
    const TWaitingScope waiting(runtime, channel);
    data.InHandler = 1;
    const bool handled = runtime.HandleInThisThread(handling);
    data.InHandler = 0;
    return handled;
}

// Waits for the handling thread, serving its posted work; false when it
// worked past the time-out. Only the handler's own work is timed: not what
// it posted here, nor its waits for the person.
bool WaitForHandlingThread(const TCaptureRuntime& runtime, const TExceptionThread& thread, bool pump) {
    TDispatchChannel& channel = thread.Channel();
    const bool isMainThread = GetCurrentThreadId() == runtime.MainThread().ThreadID;
    DWORD worked = 0;
    DWORD last = GetTickCount();
    while (thread.Running()) {
        if (isMainThread && pump && runtime.DialogShown()) PumpShortMessages();
        const bool served = ServePostedProcedure(channel);
        // Ends early when the handling thread died without finishing.
        if (AwaitHandlingThread(thread.Handle(), channel)) break;
        const DWORD now = GetTickCount();
        if (!served && channel.PersonWaits.load() == 0) worked += now - last;
        last = now;
        if (worked > runtime.HandlingTimeout()) return false;
    }
    WaitForSingleObject(thread.Handle(), kEndWaitMilliseconds);
    return true;
}

}  // namespace

void InitializeDispatcher() { ReserveEmergency(); }

bool HandlingInSameThread() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->HandlingInSameThread();
}

void FinalizeDispatcher() {
    if (const TCaptureRuntime* runtime = CaptureRuntime()) {
        {
            // Waits for a report in progress, and for what outlives its
            // dispatch.
            const THandlerLockScope lock;
        }
        WaitForPendingReports(runtime->HandlingTimeout());
    }
    ReleaseEmergencyReserve();
}

void ReleaseEmergencyReserve() {
    if (void* reserve = emergencyReserve.exchange(nullptr)) VirtualFree(reserve, 0, MEM_RELEASE);
}

DWORD HandlingTimeout() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->HandlingTimeout() : kDefaultHandlingTimeout;
}

bool WaitForPendingReports(DWORD milliseconds) {
    const DWORD deadline = GetTickCount() + milliseconds;
    bool done = WaitForAbandoned(deadline, false);
    const TCaptureRuntime* runtime = CaptureRuntime();
    if (auto* wait = runtime ? runtime->PendingReportsWait() : nullptr) done = wait(MillisecondsUntil(deadline)) && done;
    return done;
}

TWaitForPerson::TWaitForPerson() {
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    channel_ = data ? data->Channel : nullptr;
    if (channel_) ++channel_->PersonWaits;
}

TWaitForPerson::~TWaitForPerson() {
    if (channel_) --channel_->PersonWaits;
}

bool IsExceptionBeingHandled() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->AnyThreadWaiting();
}

bool IsHandlingThread() {
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    return data && data->InHandler;
}

std::shared_ptr<TRaiseCopies> CopyRaiseForHandling(const TDispatchRequest& request,
                                                  const TThreadExceptionData& data) {
    auto copies = std::make_shared<TRaiseCopies>();
    CopyRaiseFacts(copies->Facts, data);
    if (request.ContextPtr) copies->Facts.Context = *request.ContextPtr;
    if (request.ExceptionRecordPtr) copies->Facts.ExceptionRecord = *request.ExceptionRecordPtr;
    if (request.PrebuiltStack) copies->PrebuiltStack = *request.PrebuiltStack;
    copies->ExceptionOwner = request.ExceptionOwner;
    // A fault's object lives where the fault was caught: the copy is made
    // again from its record.
    if (!copies->ExceptionOwner && request.Exception.Object && request.Exception.InheritsFrom("EExternal")) {
        const auto* external = static_cast<const EExternal*>(request.Exception.Object);
        copies->ExceptionOwner = MakeOwnedExternalException(copies->Facts.ExceptionRecord, external->Address());
    }
    if (request.Exception.Object && request.Exception.InheritsFrom("std::exception")) {
        std::string message;
        copies->MessageFault = framework::CallCatchingFaults([&] { message = request.Exception.Message(); });
        if (!copies->MessageFault) copies->Message = std::move(message);
    }
    return copies;
}

bool DispatchException(const TDispatchRequest& request) {
    // Before anything here allocates: the exception may be that the
    // program used up its memory.
    ReleaseEmergencyReserve();
    TCaptureRuntime* runtime = CaptureRuntime();
    if (!runtime || request.Exception.InheritsFrom("EAbort")) return false;
    TThreadExceptionData* data = request.RaisingThreadData ? request.RaisingThreadData : CurrentThreadExceptionData();
    const char* refusal = nullptr;
    // The host's reporter takes a library's exception from the raising
    // thread itself, whose stack it walks: not from a relay thread or the
    // watchdog (each dispatches another thread's exception), nor one that
    // comes with its stack as text.
    const bool fromRaisingThread = request.RaisingThreadID == 0 && !request.PrebuiltStack &&
                                   runtime->WatchdogThreadID() != GetCurrentThreadId();
    if (runtime->ForwardsToHost() && data && fromRaisingThread) {
        const THostForwarding forwarding = ForwardExceptionToHost(request, *data);
        if (forwarding.Forwarded) return forwarding.Handled;
        refusal = forwarding.Refusal;
    }
    TDispatchScope scope(*runtime, data);
    if (!scope.Claim()) return false;
    // Switched off in the options: counted as handled, nothing reported.
    const TRavelinModuleOptionsEx* options = runtime->ModuleOptions();
    if (options && !options->Activate()) return true;
    // A stack overflow leaves no room for a message loop on this stack; a
    // main thread that the options hold serves no window while it waits.
    const uint16_t handlingOptions = options ? options->values().HandlingOptions : 0;
    const bool holdsMain = HasOption(handlingOptions, handling_options::kHoldMainThread) &&
                           !HasOption(handlingOptions, handling_options::kSpareMainThread);
    const bool pump = !request.Exception.InheritsFrom("EStackOverflow") && !holdsMain;

    TExceptionHandlingRequest handling;
    handling.Exception = request.Exception;
    handling.ExceptAddress = request.ExceptAddress;
    handling.RaiseFlag = request.RaiseFlag;
    handling.Kind = request.Kind;
    handling.Module = request.Module;
    handling.CallerKind = request.CallerKind;
    const std::shared_ptr<TRaiseCopies> copies = CopyRaiseForHandling(request, *data);
    // The object the handling may keep: its own copy, or the one it was lent
    // (an object another module handed in stays that module's).
    if (copies->ExceptionOwner) handling.Exception.Object = copies->ExceptionOwner.get();
    handling.Copies = copies;
    handling.RaisingThreadData = &copies->Facts;
    TExceptNotifyParams& params = handling.Params;
    params.HandledFlag = request.HandledFlag;
    params.ContextPtr = &copies->Facts.Context;
    params.ExceptionRecordPtr = &copies->Facts.ExceptionRecord;
    params.PrebuiltStack = copies->PrebuiltStack ? &*copies->PrebuiltStack : nullptr;
    params.StackTop = request.StackTop ? request.StackTop : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetStackBase()));
    params.StackPosition = request.StackPosition ? request.StackPosition : data->WalkStart;
    const DWORD watchdog = runtime->WatchdogThreadID();
    if (request.RaisingThreadID != 0) {
        params.ThreadID = request.RaisingThreadID;
    } else {
        params.ThreadID = watchdog != 0 && watchdog == GetCurrentThreadId() ? runtime->MainThread().ThreadID
                                                                            : GetCurrentThreadId();
    }
    TakeFocusFacts(params);
    handling.ForwardingRefusal = refusal;

    if (runtime->HandlesInRaisingThread()) {
        const bool handled = HandleInThisThread(*runtime, handling, *data);
        ClearRaiseFacts(*data);
        return handled;
    }

    // A handler left behind by an earlier exception finishes first, within
    // the bound of one handling; one that does not is left to itself, and
    // later exceptions do not wait for it again.
    WaitForAbandoned(GetTickCount() + runtime->HandlingTimeout(), true);
    auto channel = std::make_shared<TDispatchChannel>(GetCurrentThreadId());
    auto thread = std::make_unique<TExceptionThread>(std::move(handling), runtime->CentralHandler(), channel);
    TWaitingScope waiting(*runtime, *channel);
    if (!thread->Start()) return false;
    if (!WaitForHandlingThread(*runtime, *thread, pump)) {
        // Taken before the thread may free itself with its own handle.
        HANDLE follow = nullptr;
        DuplicateHandle(GetCurrentProcess(), thread->Handle(), GetCurrentProcess(), &follow, SYNCHRONIZE, FALSE, 0);
        if (thread->Abandon()) {
            // The thread goes on with its own copy of the request and frees
            // itself; the next exception waits for it.
            if (follow) FollowAbandoned(follow);
            thread.release();
            return false;
        }
        if (follow) CloseHandle(follow);
        WaitForSingleObject(thread->Handle(), kEndWaitMilliseconds);
    }
    const bool handled = thread->Handled();
    ClearRaiseFacts(*data);
    return handled;
}

void SyncWithRaisingThread(const std::function<void()>& procedure) {
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    TDispatchChannel* channel = data ? data->Channel : nullptr;
    if (channel && channel->Open.load() && channel->RaisingThreadID != GetCurrentThreadId()) {
        const std::function<void()>* expected = nullptr;
        // One poster at a time: the handler runs on one thread.
        if (channel->Posted.compare_exchange_strong(expected, &procedure)) {
            if (channel->PostedSignal) SetEvent(channel->PostedSignal.get());
            while (channel->Posted.load() == &procedure && channel->Open.load()) AwaitSignal(channel->ServedSignal);
            const std::function<void()>* mine = &procedure;
            // Served: the slot was freed. Not served: the raising thread left
            // its wait first, and the work is done here instead.
            if (!channel->Posted.compare_exchange_strong(mine, nullptr)) return;
        }
    }
    procedure();
}

void PumpShortMessages() {
    MSG message;
    for (int i = 0; i < 11 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (IsInputMessage(message.message)) {
            MessageBeep(0);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace crashreport
