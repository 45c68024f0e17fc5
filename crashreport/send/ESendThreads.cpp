/*
 * Sends a report either on the calling thread or on a background thread that frees itself, and
 * counts the background sends under way so shutdown can wait for them. The count is guarded by a
 * slim reader/writer lock. It is raised before a thread starts and lowered when the thread's
 * Execute ends or its start fails, and each decrease wakes the waiters on a condition variable.
 * Execute runs the send, then the after-send steps and the termination action, and then the
 * finished callback. Each stage is in its own try, so an exception goes to the application's
 * handler.
 */
#include "crashreport/send/ESendThreads.h"

#include "crashreport/core/ECoreOptions.h"
#include "framework/Application.h"
#include "framework/CodePage.h"

#include <memory>

namespace crashreport {
namespace {

// The background sends under way.
SRWLOCK sendsLock = SRWLOCK_INIT;
CONDITION_VARIABLE sendsEnded = CONDITION_VARIABLE_INIT;
// Guarded by sendsLock: raised once for each thread that SendBugReport starts and lowered once
// when that thread ends.
int sendsUnderWay = 0;

void CountSend(int change) {
    AcquireSRWLockExclusive(&sendsLock);
    sendsUnderWay += change;
    ReleaseSRWLockExclusive(&sendsLock);
    // The wake comes after the lock is released; each waiter rechecks the count under the lock, so
    // a wake while sends remain only loops.
    if (change < 0) WakeAllConditionVariable(&sendsEnded);
}

}  // namespace

bool SendBugReport(TSendJob job) {
    const uint16_t sendOptions = job.Report.Options->values().SendOptions;
    // A send on the raising thread, or one not asked for in the background, blocks here; false
    // means no thread was started.
    if (job.Report.HandlingInSameThread || !HasOption(sendOptions, send_options::kSendInBackground)) {
        SendReportNow(job.Report, job.Services);
        return false;
    }
    std::unique_ptr<TSendThread> thread;
    try {
        thread = std::make_unique<TSendThread>(std::move(job));
    } catch (const std::exception& error) {
        // Without a thread the report still goes out, on this one.
        OutputDebugStringW((L"Cannot create the send thread: " + framework::Utf8ToWide(error.what())).c_str());
        SendReportNow(job.Report, job.Services);
        return false;
    }
    // The thread deletes itself once Execute returns, so after Start this code must not touch it
    // except to release it.
    thread->FreeOnTerminate = true;
    SetThreadPriority(thread->Handle(), THREAD_PRIORITY_HIGHEST);
    // Counted before Start, because a thread that finished first would otherwise lower the count
    // before it was raised.
    CountSend(1);
    try {
        thread->Start();
    } catch (const std::exception& error) {
        // A thread created suspended that cannot be resumed never ran: it
        // is freed here, and its report is lost with it.
        CountSend(-1);
        OutputDebugStringW((L"Cannot start the send thread: " + framework::Utf8ToWide(error.what())).c_str());
        return false;
    }
    thread.release();  // it frees itself when the send is over
    return true;
}

bool WaitForBackgroundSends(DWORD milliseconds) {
    // The deadline is absolute, so early wakes only shorten the remaining wait.
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    AcquireSRWLockExclusive(&sendsLock);
    while (sendsUnderWay > 0) {
        const ULONGLONG now = GetTickCount64();
        // A timed-out sleep returns false and ends the loop; the count is then read once more
        // under the lock.
        if (now >= deadline || !SleepConditionVariableSRW(&sendsEnded, &sendsLock, static_cast<DWORD>(deadline - now), 0)) {
            break;
        }
    }
    // A zero wait only checks whether every background send has counted itself out.
    const bool ended = sendsUnderWay == 0;
    ReleaseSRWLockExclusive(&sendsLock);
    return ended;
}

void TSendThread::Execute() {
    // Counted out however the send ends.
    struct TCountedOut {
        // The guard is destroyed at the very end of Execute, so the count drops only after the
        // finished callback has run, and it drops on every exit.
        ~TCountedOut() { CountSend(-1); }
    } countedOut;
    bool sent = false;
    try {
        // An exception in a later step skips the steps after it, while `sent` keeps the send's
        // result.
        sent = SendReportNow(job_.Report, job_.Services);
        AfterSendReport(job_.After);
        if (job_.FreeCallStackList) job_.FreeCallStackList();
        ExecuteTerminateAction(job_.After, job_.Services.Terminate);
        if (job_.FreeClonedObject) job_.FreeClonedObject();
    } catch (...) {
        framework::Application().HandleException(std::current_exception());
    }
    // Kept in its own try, so the finished callback is reached even when the steps above threw.
    try {
        if (job_.Finished) job_.Finished(sent);
    } catch (...) {
        framework::Application().HandleException(std::current_exception());
    }
}

}  // namespace crashreport
