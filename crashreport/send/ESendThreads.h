#pragma once

#include "crashreport/send/EAfterSend.h"
#include "crashreport/send/ESendReport.h"
#include "crashreport/send/ESendServices.h"
#include "framework/Thread.h"

#include <windows.h>

#include <functional>

// Starting a send: at once on the calling thread, or on a background
// TSendThread that runs the send and what follows it (EAfterSend.h).
namespace crashreport {

// One send with everything it needs, owned by the thread that runs it.
struct TSendJob {
    TSendReport Report;
    TSendServices Services;
    TAfterSend After;
    // Releases what the send took over from the handler (the call-stack
    // list, the copied exception object); may be empty.
    std::function<void()> FreeCallStackList;
    std::function<void()> FreeClonedObject;
    // Runs on the send thread when the send is over, before the lock is left.
    std::function<void(bool sent)> Finished;
};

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
