#pragma once

#include "crashreport/handler/EHandlerContext.h"

// The first stage of the central handler: what the request tells of the
// exception, the options in force for it and what the exception filters
// decide.
namespace crashreport {

// Step 1: the exception's time, address, raising and main threads, output
// mode, class name and message, and a copy of the threads list.
void BeginHandling(THandlerSnapshot& snapshot, const TExceptionHandlingRequest& request);

// Steps 101 to 104: the options of the module that faulted when it carries
// its own, else of the module that caught it, else of the other of this
// module and the main program; the other's when the chosen ones forward to
// it (handling_options::kDeferToHost); the main module's when the start-up
// chose them. The snapshot takes the module.
void ChooseOptions(THandlerSnapshot& snapshot, THandlerContext& context);

// Steps 2 and 201: the dialog of the options, or of the first active filter
// that matches the exception, with its action, its handling and its
// message.
void ApplyExceptionFilters(THandlerContext& context);

// Step 3: whether the exception is reported; when a filter decided
// otherwise, Handled tells whether it counts as handled.
bool DecideReporting(THandlerContext& context);

}  // namespace crashreport
