#pragma once

#include "crashreport/handler/EHandlerContext.h"

#include <string>

// The diagnosis stage of the central handler: the exception's Exception ID,
// and the report built from the call stacks, the lists and the system facts,
// with what follows from it (whether the log holds the exception already,
// the exception record of the events, the values of the texts' variables).
namespace crashreport {

// Step 4 (its second part): the modules' texts and the Exception ID of the
// exception's call stack.
void AssignExceptionID(THandlerSnapshot& snapshot, const THandlerContext& context);

// Steps 6 and 7 to 704: the report text (and what the detailed dialog shows
// besides), whether the log holds the exception already
// (log_options::kFindRepeats; the log is only read), the exception record,
// and the report's values of the texts' variables, "_MainModuleName" ...
// "_LineBreak", which the options in force expand from then on.
void BuildReport(THandlerSnapshot& snapshot, THandlerContext& context);

}  // namespace crashreport
