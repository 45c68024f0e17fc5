#pragma once

#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/handler/EHandlerEffects.h"

// The output stage of the central handler: the program's exception event
// and the screenshot, then the report shown as the output mode says (a
// crash dialog in the raising thread, the report on standard output, or
// the web error page).
namespace crashreport {

// Step 8: a minimised main window restored when a picture or a dialog is on
// its way, the exception notify event, the screenshot. False when a handler
// of the event stopped the report (the exception then counts as handled).
bool NotifyAndPicture(THandlerContext& context, THandlerEffects& effects);

// Steps 9 to 14: the custom data, the count and times of the reported
// exceptions, the dialog message, action 0, the dialog (shown again while it
// leaves a dialog type; a switch from the message-style dialog opens the
// detailed one with its details shown), the console text or the web page,
// action 1; the steps to reproduce asked after a detailed dialog (dialog
// mode only); the screenshot saved for the send. A forced termination the
// user chose in a dialog is left in the context's Termination.
void ShowReport(THandlerContext& context, THandlerEffects& effects);

}  // namespace crashreport
