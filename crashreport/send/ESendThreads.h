#pragma once

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/send/ESendReport.h"
#include "framework/Thread.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Starting a send (at once, or on a background TSendThread) and what follows
// a send: the screenshot removed, the
// rule on too many errors in a short time, and the terminate or restart
// action.
namespace crashreport {

// What follows a send.
struct TAfterSend {
    std::string ScreenshotFileName;  // deleted after the send
    bool IsIDEProcess = false;       // inside the development environment: no error rule
    uint8_t ErrorsRestartOperation = 0;
    uint32_t ErrorsNumber = 0;
    uint32_t ErrorsMinutes = 0;
    std::vector<TDateTime> ErrorTimes;  // of the latest errors, oldest first
    // The forced termination, set by the handler (the user's choice) or by
    // the error rule, and the operation it runs (1 terminate, 2 restart).
    bool ForcedTermination = false;
    uint8_t TerminateOperation = 0;
    std::string StartFolder;  // where a restarted program starts
};

// One send with everything it needs, owned by the thread that runs it.
struct TSendJob {
    TSendReport Report;
    TAfterSend After;
    // Releases what the send took over from the handler (the call-stack
    // list, the copied exception object); may be empty.
    std::function<void()> FreeCallStackList;
    std::function<void()> FreeClonedObject;
    // Ends or restarts the program; empty: TerminateApplication.
    std::function<void(bool restart)> Terminate;
    // Runs on the send thread when the send is over, before the lock is left.
    std::function<void(bool sent)> Finished;
};

// True when `times` holds exactly `number` entries and the first and last are
// at most `minutes` apart.
bool TooManyErrors(const std::vector<TDateTime>& times, uint32_t number, uint32_t minutes);

// Deletes the screenshot; unless inside the development environment, too
// many errors in a short time force the termination with
// ErrorsRestartOperation.
void AfterSendReport(TAfterSend& after);
// Ends or restarts the program when the termination is forced.
void ExecuteTerminateAction(const TAfterSend& after, const std::function<void(bool restart)>& terminate);

// Sends on the calling thread when the exception is handled on the raising
// thread itself or background sending is off (the caller then runs
// AfterSendReport and the rest); else on a new TSendThread at the highest
// priority, which runs the whole sequence and frees itself. When the thread
// cannot be started the report is sent here. Never throws; true when the send
// went to a background thread.
//
// A background send takes no lock: the job owns all it reads, and other
// exceptions are handled meanwhile. What would end the program waits for it
// first (WaitForBackgroundSends).
bool SendBugReport(TSendJob job);

// Waits at most `milliseconds` for the background sends under way to end;
// true when none is left.
bool WaitForBackgroundSends(DWORD milliseconds);

// The background send: SendReportNow, AfterSendReport, FreeCallStackList,
// ExecuteTerminateAction and FreeClonedObject.
class TSendThread : public framework::TThread {
public:
    // `job` is taken only once the thread exists: when it cannot be made,
    // the caller still has the job.
    explicit TSendThread(TSendJob&& job) : job_(std::move(job)) {}

protected:
    void Execute() override;

private:
    TSendJob job_;
};

}  // namespace crashreport
