#include "crashreport/send/ESendThreads.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/manager/EProcessControl.h"
#include "framework/Application.h"
#include "framework/CodePage.h"

#include <memory>

namespace crashreport {
namespace {

// The background sends under way.
SRWLOCK sendsLock = SRWLOCK_INIT;
CONDITION_VARIABLE sendsEnded = CONDITION_VARIABLE_INIT;
int sendsUnderWay = 0;

void CountSend(int change) {
    AcquireSRWLockExclusive(&sendsLock);
    sendsUnderWay += change;
    ReleaseSRWLockExclusive(&sendsLock);
    if (change < 0) WakeAllConditionVariable(&sendsEnded);
}

constexpr double kMinutesPerDay = 1440.0;
constexpr uint8_t kRestart = 2;

}  // namespace

bool TooManyErrors(const std::vector<TDateTime>& times, uint32_t number, uint32_t minutes) {
    if (times.empty() || times.size() != number) return false;
    return times.back() - times.front() <= minutes / kMinutesPerDay;
}

void AfterSendReport(TAfterSend& after) {
    // A screenshot never taken is no failure: there is nothing to remove.
    if (!after.ScreenshotFileName.empty()) DeleteFileW(framework::Cp936ToWide(after.ScreenshotFileName).c_str());
    if (after.IsIDEProcess || after.ErrorsRestartOperation == 0) return;
    if (TooManyErrors(after.ErrorTimes, after.ErrorsNumber, after.ErrorsMinutes)) {
        after.ForcedTermination = true;
        after.TerminateOperation = after.ErrorsRestartOperation;
    }
}

void ExecuteTerminateAction(const TAfterSend& after, const std::function<void(bool restart)>& terminate) {
    if (!after.ForcedTermination) return;
    const bool restart = after.TerminateOperation == kRestart;
    if (terminate) {
        terminate(restart);
    } else {
        TerminateApplication(restart, after.StartFolder);
    }
}

bool SendBugReport(TSendJob job) {
    const uint16_t sendOptions = job.Report.Options->values().SendOptions;
    if (job.Report.HandlingInSameThread || (sendOptions & send_options::kSendInBackground) == 0) {
        SendReportNow(job.Report);
        return false;
    }
    std::unique_ptr<TSendThread> thread;
    try {
        thread = std::make_unique<TSendThread>(std::move(job));
    } catch (const std::exception& error) {
        // Without a thread the report still goes out, on this one.
        OutputDebugStringW((L"Cannot create the send thread: " + framework::Utf8ToWide(error.what())).c_str());
        SendReportNow(job.Report);
        return false;
    }
    thread->FreeOnTerminate = true;
    SetThreadPriority(thread->Handle(), THREAD_PRIORITY_HIGHEST);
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
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    AcquireSRWLockExclusive(&sendsLock);
    while (sendsUnderWay > 0) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || !SleepConditionVariableSRW(&sendsEnded, &sendsLock, static_cast<DWORD>(deadline - now), 0)) {
            break;
        }
    }
    const bool ended = sendsUnderWay == 0;
    ReleaseSRWLockExclusive(&sendsLock);
    return ended;
}

void TSendThread::Execute() {
    // Counted out however the send ends.
    struct TCountedOut {
        ~TCountedOut() { CountSend(-1); }
    } countedOut;
    bool sent = false;
    try {
        sent = SendReportNow(job_.Report);
        AfterSendReport(job_.After);
        if (job_.FreeCallStackList) job_.FreeCallStackList();
        ExecuteTerminateAction(job_.After, job_.Terminate);
        if (job_.FreeClonedObject) job_.FreeClonedObject();
    } catch (...) {
        framework::Application().HandleException(std::current_exception());
    }
    try {
        if (job_.Finished) job_.Finished(sent);
    } catch (...) {
        framework::Application().HandleException(std::current_exception());
    }
}

}  // namespace crashreport
