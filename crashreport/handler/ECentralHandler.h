#pragma once

#include "crashreport/handler/EHandlerContext.h"

// The central exception handler: turns one caught exception into a report
// and its consequences. The dispatcher runs it on the handling thread while
// the raising thread waits and serves the work passed to it (events,
// dialogs, log saving).
//
//   options and filters    BeginHandling, ChooseOptions, ApplyExceptionFilters
//        | reported?  no ---------------------------------+
//        v                                                |
//   threads and stacks     BuildRaisingCallStack,         |
//                          AssignExceptionID,             |
//                          AddOtherThreadsStacks          |
//        | a thread framework's exception: stack only, done
//        v                                                |
//   diagnosis              BuildReport                    |
//   output                 NotifyAndPicture               |
//        | the event stopped it --------+                 |
//        v                              |                 |
//                          ShowReport   |                 |
//   log                    SaveToLog    |                 |
//   delivery               Deliver      |                 |
//        v                              v                 |
//   ending                 Finish (step 17)               |
//                          End (step 18) <----------------+
//
// The first stages fill the exception's snapshot, and every stage works on
// one THandlerContext (EHandlerContext.h); the pipeline makes each change of
// the process's state through one THandlerEffects (EHandlerEffects.h). Every
// step runs inside one guard: a failure becomes the reporter's internal
// error labelled with the number of the step; the threads the handler holds
// run again on every way out, and no lock stays held.
namespace crashreport {

// The handler's entry; true when the exception counts as handled.
bool HandleException(const TExceptionHandlingRequest& request);

// Starts WinSock for the reports' delivery (it stays up until the process
// ends; a socket starts it again on demand after FinalizeESockets), plugs
// HandleException into the capture in force, with what it needs there (the
// message pump while the send-progress dialog is up, the wait for
// background sends before the program ends), and hands the leak checker's
// reports to it (InstallLeakHandOff). Called after InitializeExceptionLog.
// `services` are the parts of the handling that other pieces of the
// reporter fill in: the one way a test hands the handler its fakes.
void InstallCentralHandler(THandlerServices services = {});

}  // namespace crashreport
