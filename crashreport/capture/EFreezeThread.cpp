#include "crashreport/capture/EFreezeThread.h"

#include "crashreport/capture/ECaptureState.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/EConsts.h"
#include "crashreport/manager/EWindowHelpers.h"

#include <atomic>

namespace crashreport {
namespace {

constexpr DWORD kPingMilliseconds = 50;
constexpr int kAliveRests = 5;
constexpr uint8_t kFrozenTextIndex = txAntiFreeze;
constexpr DWORD kStopWaitMilliseconds = 10 * 60 * 1000;

HANDLE watchdogThread = nullptr;
std::atomic<bool> terminated{false};

uint32_t TimeoutMilliseconds() {
    const TRavelinModuleOptionsEx* options = ActiveExceptionOptions();
    return (options ? options->values().FreezeTimeout : 60) * 1000;
}

// Sleeps `milliseconds`; false when the watchdog was stopped meanwhile.
bool Rest(DWORD milliseconds) {
    Sleep(milliseconds);
    return !terminated;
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
    EFrozenApplication exception(text.empty() ? "The application seems to be frozen." : text.c_str());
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
    request.Exception = {&exception, &typeid(exception)};
    request.ExceptAddress = reinterpret_cast<const void*>(static_cast<uintptr_t>(context.Eip));
    request.Module = GetModuleHandleW(nullptr);
    request.ContextPtr = &context;
    request.StackPosition = context.Esp;
    request.StackTop = static_cast<uint32_t>(main.StackTop);
    DispatchException(request);
}

DWORD WINAPI Execute(void*) {
    HWND window = nullptr;
    while (!terminated && !(window = FindProcessMainWindow(GetCurrentProcessId()))) Sleep(kPingMilliseconds);
    while (!terminated) {
        // Silence is measured on the clock: a failing ping may return before
        // its 50 ms are up.
        DWORD silentSince = GetTickCount();
        while (!terminated && GetTickCount() - silentSince < TimeoutMilliseconds()) {
            if (Answers(window)) {
                for (int i = 0; i < kAliveRests && Rest(kPingMilliseconds); ++i) {
                }
                silentSince = GetTickCount();
            }
        }
        if (!terminated) ReportFreeze();
    }
    ReleaseThreadExceptionData();
    return 0;
}

}  // namespace

void StartFreezeWatchdog() {
    if (watchdogThread) return;
    terminated = false;
    TThreadExceptionData* data = CurrentThreadExceptionData();
    if (data) data->CreatingOwnThread = 1;
    DWORD id = 0;
    watchdogThread = CreateThread(nullptr, 0, Execute, nullptr, CREATE_SUSPENDED, &id);
    if (data) data->CreatingOwnThread = 0;
    if (!watchdogThread) return;
    SetFreezeWatchdogThreadID(id);
    ResumeThread(watchdogThread);
}

void StopFreezeWatchdog() {
    if (!watchdogThread) return;
    terminated = true;
    // The thread ends within one ping, or after the report it is making
    // (itself bounded by the handling time-out); past that it is left to
    // end on its own.
    WaitForSingleObject(watchdogThread, kStopWaitMilliseconds);
    CloseHandle(watchdogThread);
    watchdogThread = nullptr;
    SetFreezeWatchdogThreadID(0);
}

bool IsFreezeWatchdogRunning() { return watchdogThread != nullptr; }

}  // namespace crashreport
