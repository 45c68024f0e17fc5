#include "crashreport/capture/EFreezeThread.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/EConsts.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/manager/EWindowHelpers.h"

#include <atomic>
#include <memory>
#include <utility>

namespace crashreport {
namespace {

constexpr DWORD kPingMilliseconds = 50;
constexpr int kAliveRests = 5;
constexpr uint8_t kFrozenTextIndex = txAntiFreeze;
constexpr DWORD kStopWaitMilliseconds = 10 * 60 * 1000;
constexpr DWORD kLibraryStopWaitMilliseconds = 1000;

uint32_t TimeoutMilliseconds() {
    const TRavelinModuleOptionsEx* options = ActiveExceptionOptions();
    return (options ? options->values().FreezeTimeout : 60) * 1000;
}

// Sleeps `milliseconds`; false when the watchdog was stopped meanwhile.
bool Rest(DWORD milliseconds, const std::atomic<bool>& stopped) {
    Sleep(milliseconds);
    return !stopped;
}


bool Answers(HWND window) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, kPingMilliseconds, &result) != 0) return true;
    // A window closed while hung is no freeze.
    return !IsWindow(window);
}

// The main thread is held only while its registers and stack are copied:
// it may hold the heap's lock, and the report allocates.
void ReportFreeze() {
    // A main thread waiting for an exception's handling is not frozen.
    if (IsExceptionBeingHandled()) return;
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (!data) return;
    const TMainThreadFacts& main = MainThreadFacts();
    const std::string text = ActiveExceptionOptions() ? ActiveExceptionOptions()->GetExpandedText(kFrozenTextIndex)
                                                      : std::string();
    const auto exception =
        std::make_shared<const EFrozenApplication>(text.empty() ? "The application seems to be frozen." : text.c_str());
    // Marked as a handling thread, so that the ResumeThread replacement
    // keeps no records (and allocates nothing) for it.
    data->InHandler = 1;
    if (SuspendThread(main.Handle) == static_cast<DWORD>(-1)) {
        data->InHandler = 0;
        return;
    }
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    const bool captured = GetThreadContext(main.Handle, &context) && context.Eip != 0 && context.Esp != 0;
    if (captured) CallStackServices().copyRaisingStack(*data, context.Esp, main.StackTop);
    ResumeThread(main.Handle);
    data->InHandler = 0;
    if (!captured) return;

    TDispatchRequest request;
    request.Exception = {exception.get(), &typeid(EFrozenApplication)};
    request.ExceptionOwner = exception;
    request.ExceptAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Eip));
    request.Module = ThisModule();
    request.ContextPtr = &context;
    request.StackPosition = context.Esp;
    request.StackTop = static_cast<uint32_t>(main.StackTop);
    DispatchException(request);
}

}  // namespace

// The parameter is the run's shared state, a reference of its own to let go.
DWORD WINAPI TFreezeWatchdog::Execute(void* parameter) {
    std::unique_ptr<std::shared_ptr<TRun>> run(static_cast<std::shared_ptr<TRun>*>(parameter));
    const std::atomic<bool>& stopped = (*run)->Stopped;
    HWND window = nullptr;
    while (!stopped && !(window = FindProcessMainWindow(GetCurrentProcessId()))) Sleep(kPingMilliseconds);
    while (!stopped) {
        // Silence is measured on the clock: a failing ping may return before
        // its 50 ms are up.
        DWORD silentSince = GetTickCount();
        while (!stopped && GetTickCount() - silentSince < TimeoutMilliseconds()) {
            if (Answers(window)) {
                for (int i = 0; i < kAliveRests && Rest(kPingMilliseconds, stopped); ++i) {
                }
                silentSince = GetTickCount();
            }
        }
        if (!stopped) ReportFreeze();
    }
    ReleaseThreadExceptionData();
    // The run is over once this is set; a watchdog stopping it under the
    // loader lock ends the thread then, so the state is let go first (a
    // handle of its own to the event outlives it), and no call follows the
    // signal: one under way as the thread is ended (closing a handle) may
    // hold a lock of the system's that the unload then waits for. The
    // stopper closes the handle then.
    HANDLE over = nullptr;
    DuplicateHandle(GetCurrentProcess(), (*run)->Over.get(), GetCurrentProcess(), &over, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    const bool ended = (*run)->Ended;
    if (ended) (*run)->RunsOver = over;
    run.reset();
    SetEvent(over);
    if (!ended) CloseHandle(over);
    return 0;
}

void TFreezeWatchdog::Start() {
    // Made before the lock is taken: nothing under it may throw.
    auto parameter = std::make_unique<std::shared_ptr<TRun>>(std::make_shared<TRun>());
    AcquireSRWLockExclusive(&lock_);
    if (!thread_) {
        DWORD id = 0;
        {
            const TCreatingOwnThread own;
            thread_.reset(CreateThread(nullptr, 0, &TFreezeWatchdog::Execute, parameter.get(), CREATE_SUSPENDED, &id));
        }
        if (thread_) {
            run_ = *parameter;
            threadID_ = id;
            parameter.release();  // the thread's now
            ResumeThread(thread_.get());
        }
    }
    ReleaseSRWLockExclusive(&lock_);
}

void TFreezeWatchdog::Stop() {
    const bool inLibrary = ThisModule() != GetModuleHandleW(nullptr);
    AcquireSRWLockExclusive(&lock_);
    const framework::UniqueKernelHandle thread = std::move(thread_);
    const bool ownThread = thread && threadID_.load() == GetCurrentThreadId();
    const std::shared_ptr<TRun> run = std::move(run_);
    if (run) {
        run->Ended = inLibrary && thread && !ownThread;
        run->Stopped = true;
    }
    threadID_ = 0;
    ReleaseSRWLockExclusive(&lock_);
    // The thread's run is over within one ping, or after the report it is
    // making (itself bounded by the handling time-out); past that it is left
    // to end on its own. Stopped from its own report, it ends once that
    // returns.
    if (!thread || ownThread) return;
    if (!inLibrary) {
        WaitForSingleObject(thread.get(), kStopWaitMilliseconds);
    } else {
        // Its run is over within a ping and a rest, unless it waits for the
        // loader lock itself (a call into a library that loads another):
        // then it is ended where it waits.
        WaitForSingleObject(run->Over.get(), kLibraryStopWaitMilliseconds);
        TerminateThread(thread.get(), 1);
        if (HANDLE runsOver = run->RunsOver.exchange(nullptr)) CloseHandle(runsOver);
    }
}

}  // namespace crashreport
