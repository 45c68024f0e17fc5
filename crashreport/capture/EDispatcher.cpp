#include "crashreport/capture/EDispatcher.h"

#include "crashreport/capture/ECaptureState.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/core/ECurrentException.h"
#include "crashreport/core/EOSInfo.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace crashreport {
namespace {

constexpr SIZE_T kEmergencyReserveSize = 0x1000000;
constexpr DWORD kPollMilliseconds = 10;
// The handling thread has ended its work; what is left is its exit.
constexpr DWORD kEndWaitMilliseconds = 5000;

CRITICAL_SECTION handlerLock;
bool handlerLockReady = false;
std::atomic<TCentralHandler> centralHandler{nullptr};
std::atomic<DWORD> handlingTimeout{5 * 60 * 1000};
std::atomic<bool (*)()> dialogShown{nullptr};
void* emergencyReserve = nullptr;

HWND focusWindow = nullptr;
HCURSOR focusCursor = nullptr;

// The slot of SyncWithRaisingThread: a posted procedure, or kSlotBusy while
// the waiting thread runs one itself.
const std::function<void()>* const kSlotBusy = reinterpret_cast<const std::function<void()>*>(1);
std::atomic<const std::function<void()>*> postedProcedure{nullptr};
// The thread that waits in the dispatcher loop (and serves the slot), 0
// when none does.
std::atomic<DWORD> waitingThreadID{0};

void ReserveEmergency() {
    if (!emergencyReserve) emergencyReserve = VirtualAlloc(nullptr, kEmergencyReserveSize, MEM_RESERVE, PAGE_NOACCESS);
}

void ReleaseEmergency() {
    if (emergencyReserve) VirtualFree(emergencyReserve, 0, MEM_RELEASE);
    emergencyReserve = nullptr;
}

void ServePostedProcedure() {
    const std::function<void()>* procedure = postedProcedure.load();
    if (!procedure || procedure == kSlotBusy) return;
    try {
        (*procedure)();
    } catch (...) {
        // The poster's work failed on this thread; the poster is told
        // nothing more than that its slot is free again, as it would be by
        // a normal return.
    }
    postedProcedure = nullptr;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYDOWN && message <= WM_CHAR) || (message >= WM_SYSKEYDOWN && message <= WM_SYSCHAR) ||
           (message >= WM_LBUTTONDOWN && message <= WM_MBUTTONDBLCLK) ||
           (message >= WM_NCLBUTTONDOWN && message <= WM_NCMBUTTONDBLCLK);
}

void TakeFocusFacts(TExceptNotifyParams& params) {
    focusWindow = GetFocus();
    focusCursor = GetCursor();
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

// One handling thread: runs the central handler for one exception.
class TExceptionThread {
public:
    explicit TExceptionThread(TExceptionHandlingRequest request) : request_(std::move(request)) {}

    bool Start() {
        TThreadExceptionData* own = CurrentThreadExceptionData();
        if (own) own->CreatingOwnThread = 1;
        DWORD id = 0;
        handle_ = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &id);
        if (own) own->CreatingOwnThread = 0;
        if (!handle_) return false;
        SetThreadPriority(handle_, THREAD_PRIORITY_HIGHEST);
        ResumeThread(handle_);
        return true;
    }
    ~TExceptionThread() {
        if (handle_) CloseHandle(handle_);
    }

    HANDLE Handle() const { return handle_; }
    bool Running() const { return running_; }
    bool Handled() const { return handled_; }

private:
    static DWORD WINAPI ThreadProc(void* parameter) {
        static_cast<TExceptionThread*>(parameter)->Execute();
        return 0;
    }

    void Execute() {
        TThreadExceptionData* own = CurrentThreadExceptionData();
        if (own) own->InHandler = 1;
        try {
            if (TCentralHandler handler = centralHandler.load()) handled_ = handler(request_);
        } catch (...) {
            ReportInternalError("ExceptionLog.HandlingThread", std::current_exception());
        }
        if (own) own->InHandler = 0;
        running_ = false;
    }

    TExceptionHandlingRequest request_;
    HANDLE handle_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> handled_{false};
};

// Owns HandlerLock and the thread's InDispatcher for one dispatch, so that
// every way out releases both.
class TDispatchScope {
public:
    // The emergency reserve is given back to the process while the lock is
    // held, and taken again before it is released.
    explicit TDispatchScope(TThreadExceptionData* data) : data_(data) {
        EnterHandlerLock();
        ReleaseEmergency();
    }
    ~TDispatchScope() {
        if (owned_) data_->InDispatcher = 0;
        ReserveEmergency();
        LeaveHandlerLock();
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
    TThreadExceptionData* data_;
    bool owned_ = false;
};

// Marks the calling thread as the one that serves posted work for the time
// of one dispatch.
class TWaitingThreadScope {
public:
    TWaitingThreadScope() { waitingThreadID = GetCurrentThreadId(); }
    ~TWaitingThreadScope() {
        waitingThreadID = 0;
        // A poster still waiting is released: nobody will serve it any more.
        postedProcedure = nullptr;
    }
    TWaitingThreadScope(const TWaitingThreadScope&) = delete;
    TWaitingThreadScope& operator=(const TWaitingThreadScope&) = delete;
};

// Waits for the handling thread; false when it hung past the time-out.
bool WaitForHandlingThread(const TExceptionThread& thread, bool pump) {
    const bool isMainThread = GetCurrentThreadId() == MainThreadFacts().ThreadID;
    const DWORD started = GetTickCount();
    bool finished = true;
    while (thread.Running()) {
        if (isMainThread && pump && dialogShown.load() && dialogShown.load()()) PumpShortMessages();
        ServePostedProcedure();
        // Ends early when the handling thread died without finishing.
        if (WaitForSingleObject(thread.Handle(), kPollMilliseconds) == WAIT_OBJECT_0) break;
        if (GetTickCount() - started > handlingTimeout.load()) {
            finished = false;
            break;
        }
    }
    if (finished) WaitForSingleObject(thread.Handle(), kEndWaitMilliseconds);
    return finished;
}

}  // namespace

void InitializeDispatcher() {
    if (!handlerLockReady) {
        InitializeCriticalSection(&handlerLock);
        handlerLockReady = true;
    }
    ReserveEmergency();
}

void FinalizeDispatcher() {
    if (handlerLockReady) {
        // Waits for a report in progress.
        EnterHandlerLock();
        LeaveHandlerLock();
    }
    ReleaseEmergency();
}

void EnterHandlerLock() {
    if (handlerLockReady) EnterCriticalSection(&handlerLock);
}

void LeaveHandlerLock() {
    if (handlerLockReady) LeaveCriticalSection(&handlerLock);
}

TCentralHandler SetCentralHandler(TCentralHandler handler) { return centralHandler.exchange(handler); }
DWORD SetHandlingTimeout(DWORD milliseconds) { return handlingTimeout.exchange(milliseconds); }
DWORD HandlingTimeout() { return handlingTimeout; }
void SetDialogShownTest(bool (*test)()) { dialogShown = test; }
HWND FocusWindowAtException() { return focusWindow; }
HCURSOR CursorAtException() { return focusCursor; }

bool IsExceptionBeingHandled() { return waitingThreadID.load() != 0; }

bool IsHandlingThread() {
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    return data && data->InHandler;
}

bool DispatchException(const TDispatchRequest& request) {
    if (!IsRavelinActive() || request.Exception.InheritsFrom("EAbort")) return false;
    TThreadExceptionData* data = request.RaisingThreadData ? request.RaisingThreadData : CurrentThreadExceptionData();
    TDispatchScope scope(data);
    if (!scope.Claim()) return false;
    // Switched off in the options: counted as handled, nothing reported.
    const TRavelinModuleOptionsEx* options = ModuleOptions();
    if (options && !options->Activate()) return true;
    // A stack overflow leaves no room for a message loop on this stack.
    const bool pump = !request.Exception.InheritsFrom("EStackOverflow");

    TExceptionHandlingRequest handling;
    handling.Exception = request.Exception;
    handling.ExceptAddress = request.ExceptAddress;
    handling.RaiseFlag = request.RaiseFlag;
    handling.Kind = request.Kind;
    handling.Module = request.Module;
    handling.CallerKind = request.CallerKind;
    TExceptNotifyParams& params = handling.Params;
    params.HandledFlag = request.HandledFlag;
    params.ContextPtr = request.ContextPtr ? request.ContextPtr : &data->Context;
    params.ExceptionRecordPtr = request.ExceptionRecordPtr ? request.ExceptionRecordPtr : &data->ExceptionRecord;
    params.PrebuiltStack = request.PrebuiltStack;
    params.StackTop = request.StackTop ? request.StackTop : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetStackBase()));
    params.StackPosition = request.StackPosition ? request.StackPosition : data->WalkStart;
    const DWORD watchdog = FreezeWatchdogThreadID();
    if (request.RaisingThreadID != 0) {
        params.ThreadID = request.RaisingThreadID;
    } else {
        params.ThreadID = watchdog != 0 && watchdog == GetCurrentThreadId() ? MainThreadFacts().ThreadID
                                                                            : GetCurrentThreadId();
    }
    TakeFocusFacts(params);
    handling.RaisingThreadData = data;

    auto thread = std::make_unique<TExceptionThread>(std::move(handling));
    // Known before the handling thread runs, so that its first posted work
    // already finds this thread.
    TWaitingThreadScope waiting;
    if (!thread->Start()) return false;
    if (!WaitForHandlingThread(*thread, pump)) {
        // The hung thread may still read its request: it keeps the object.
        thread.release();
        return false;
    }
    const bool handled = thread->Handled();
    ClearCurrentException();
    data->WalkStart = 0;
    data->Context.ContextFlags = 0;
    std::memset(&data->ExceptionRecord, 0, sizeof(data->ExceptionRecord));
    return handled;
}

void SyncWithRaisingThread(const std::function<void()>& procedure) {
    const DWORD waiting = waitingThreadID.load();
    if (waiting != 0 && waiting != GetCurrentThreadId()) {
        const std::function<void()>* expected = nullptr;
        // One poster at a time: the handler runs on one thread.
        if (postedProcedure.compare_exchange_strong(expected, &procedure)) {
            while (postedProcedure.load() == &procedure && waitingThreadID.load() == waiting) Sleep(kPollMilliseconds);
            const std::function<void()>* mine = &procedure;
            postedProcedure.compare_exchange_strong(mine, nullptr);
            return;
        }
    }
    struct TSlotBusy {
        TSlotBusy() { postedProcedure = kSlotBusy; }
        ~TSlotBusy() { postedProcedure = nullptr; }
    } busy;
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
