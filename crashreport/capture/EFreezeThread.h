#pragma once

#include "crashreport/capture/EExternalExceptions.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <memory>

// The freeze watchdog: a thread that pings the program's main window and,
// after FreezeTimeout seconds of continuous silence, reports an
// EFrozenApplication with the main thread's registers and stack, as if the
// main thread had raised it. The main thread is held only while its
// registers and stack are copied: held through the report, it could keep
// the heap's lock from the report's allocations for ever.
namespace crashreport {

class EFrozenApplication : public EFixedMessageError {
public:
    using EFixedMessageError::EFixedMessageError;
};

// The capture's watchdog. Start and Stop may come from any thread (an
// options change): each is whole under the lock, and each run has its own
// stop flag, so a run that is still ending when the next starts is not
// called back.
class TFreezeWatchdog {
public:
    TFreezeWatchdog() = default;
    ~TFreezeWatchdog() { Stop(); }
    TFreezeWatchdog(const TFreezeWatchdog&) = delete;
    TFreezeWatchdog& operator=(const TFreezeWatchdog&) = delete;

    // Both do nothing when there is nothing to do. In a program Stop waits
    // for the thread (its every wait is short), except on the watchdog's own
    // thread. In a library it may be stopped under the loader lock (the
    // library's unload), which an ending thread needs: Stop waits at most a
    // second for the thread's run to be over (it then holds nothing) and
    // ends the thread with TerminateThread.
    void Start();
    void Stop();
    // The watchdog's thread, 0 when it does not run; its exceptions carry
    // the main thread's id.
    DWORD ThreadID() const { return threadID_.load(); }

private:
    static DWORD WINAPI Execute(void* parameter);

    // What a run and the watchdog that started it share.
    struct TRun {
        std::atomic<bool> Stopped{false};
        // Set with Stopped when the stopper ends the thread right after the
        // run is over; the run then leaves its handle to Over in RunsOver
        // for the stopper to close.
        std::atomic<bool> Ended{false};
        std::atomic<HANDLE> RunsOver{nullptr};
        // Set by the run as the last thing it does.
        framework::UniqueKernelHandle Over{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };

    SRWLOCK lock_ = SRWLOCK_INIT;
    framework::UniqueKernelHandle thread_;
    std::shared_ptr<TRun> run_;
    std::atomic<DWORD> threadID_{0};
};

}  // namespace crashreport
