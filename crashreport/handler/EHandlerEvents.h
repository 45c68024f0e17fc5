#pragma once

#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/handler/EHandlerEffects.h"
#include "crashreport/send/ESendReport.h"

#include <memory>

// The program's events around one report: its registered handlers and the
// process-wide procedures, then (first, for the requests) those of the
// module that raised the exception (crashreport/capture/EEvents.h). Each
// runs in the raising thread, over the context's exception record, which
// `effects` makes the current one first; options that the events changed
// become the ones in force, in the context and (through `effects`) for the
// program.
//
// Action codes: 0 before the dialog, 1 after it, 2 before the report is
// saved to the log, 3 after it was saved, 4/5 around the e-mail branch of a
// send, 6/7 around its web branch, 8 after the user chose to end or restart
// the program. Error codes: 3 saving the log failed, 5 the e-mail failed,
// 7 the web send failed.
namespace crashreport {

// The exception notify event (the handled-exception one for an exception
// the caller reports as handled) with the ContinueFlag, which a handler may
// clear to stop the report.
void NotifyException(THandlerContext& context, THandlerEffects& effects);
// An action event; returns `execute` as the handlers left it (they may
// clear it).
bool NotifyAction(THandlerContext& context, THandlerEffects& effects, uint32_t action, bool execute);
// An error event; true when a handler asks for another attempt.
bool NotifyError(THandlerContext& context, THandlerEffects& effects, uint32_t error);
// The custom-data request: fills the context's CustomData.
void RequestCustomData(THandlerContext& context, THandlerEffects& effects);

// The events a crash dialog fires: the custom button, and action 8 when the
// user chose to end or restart.
TCrashDialogEvents DialogEventsOf(THandlerContext& context, THandlerEffects& effects);

// The events of a send, over `record` (kept while the events are): actions 4
// to 7, errors 5 and 7, the attached-files and custom-web-fields requests.
TSendEvents SendEventsOf(std::shared_ptr<const TRavelinExceptionRecord> record);

}  // namespace crashreport
