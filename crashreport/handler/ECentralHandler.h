#pragma once

#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/dialogs/EDialogSession.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/report/EReportText.h"

#include <functional>
#include <string>

// The central exception handler: turns one caught exception into a report
// and its consequences (filters, call stacks, Exception ID, report text,
// events, dialog or console output, log, sending, terminate or restart).
// The dispatcher runs it on the handling thread while the raising thread
// waits and serves the work passed to it (events, dialogs, log saving).
//
// Every step runs inside one guard: a failure becomes the reporter's
// internal error labelled with the number of the step, and on every exit the
// threads the handler suspended are resumed and no list lock stays held.
namespace crashreport {

// The parts of the handling that other pieces of the reporter fill in; an
// empty member leaves its step out.
struct THandlerServices {
    THandlerEvents events;
    // The whole text report of the handler's diagnosis.
    std::function<TReportParts(const TReportDiagnosis&, const TRavelinModuleOptions&)> buildReportText =
        BuildReportText;
    // Shows the dialog of the session's DialogType in the raising thread; it
    // sets that DialogType to 0 when closed for good. `repeat` tells that it
    // is shown again. Throws on failure. By default the crash dialogs.
    std::function<void(TCrashDialogSession& session, bool repeat)> showDialog;
    // Ends or restarts the program when the termination is forced; empty:
    // TerminateApplication.
    std::function<void(bool restart)> terminate;
};

void SetHandlerServices(THandlerServices services);

// The handler's entry; true when the exception counts as handled.
bool HandleException(const TExceptionHandlingRequest& request);

// Plugs HandleException into the dispatcher, and hands the leak checker's
// reports to it (InstallLeakHandOff).
void InstallCentralHandler();

}  // namespace crashreport
