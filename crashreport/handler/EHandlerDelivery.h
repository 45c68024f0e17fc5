#pragma once

#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/send/ESendThreads.h"

#include <optional>

// The delivery-and-termination stage of the central handler: the report
// sent as the options say (on the handling thread, or in the background on
// a send thread of its own that holds no lock other exceptions need), then
// what follows it: the rule on too many errors, and the end or restart of
// the program.
namespace crashreport {

// What follows the send of the context's report: the screenshot to remove,
// the error rule with the handler's error times, the forced termination
// (the user's choice, or a filter's action) and its operation.
TAfterSend AfterSendOf(const THandlerContext& context);

// The send job of the context's report. It owns everything it reads, so a
// background send outlives the handling: a copy of the options, the report
// texts, the exception's time (which decorates the file names), the log's
// password (for its XML form), the send-progress dialog, and the program's
// events over a copy of the exception record, with the copies of the raise
// and the exception object they keep alive.
TSendJob SendJobOf(THandlerContext& context);

// Step 16: the report sent when the send is planned.
void Deliver(THandlerContext& context);

// Step 17: the call stack let go, a filter's action forced (in the
// context's Termination), the handled verdict of
// handling_options::kCountAsHandled.
void Finish(THandlerContext& context);

// Step 18, on every road that reaches it: what the terminate or restart
// action is given; none for a thread framework's exception or when a
// background send runs the action.
std::optional<TAfterSend> TerminateActionOf(THandlerContext& context);

}  // namespace crashreport
