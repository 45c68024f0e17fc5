#pragma once

#include "crashreport/handler/EHandlerContext.h"

#include <string>

// The diagnosis stage of the central handler: the exception's texts, its
// Exception ID, and the report built from the call stacks, the lists and
// the system facts, with what follows from it (the repeat check in the log,
// the exception record of the events, the environment variables of the
// message texts).
namespace crashreport {

// The class name the report gives the exception: "Unknown exception type"
// for an object of no known type.
std::string ExceptionClassNameOf(const TExceptionHandlingRequest& request);

// The message the report gives the exception, ending in ".": an access
// violation whose Windows record is readable in the run time's wording
// (naming the module at `address` and the kind of access), the message of
// a std::exception, "Unknown error message." for anything else. The
// exception object is the program's: a message that faults when read gives
// a text that says so, and the report goes on.
std::string ExceptionMessageOf(const TExceptionHandlingRequest& request, uintptr_t address);

// Step 4 (its second part): the Exception ID of the exception's call stack.
void AssignExceptionID(THandlerContext& context);

// Steps 6 and 7 to 706: the report text (and what the detailed dialog shows
// besides), the repeat check in the log (log_options::kFindRepeats), the exception
// record, and the environment variables "_MainModuleName" ... "_LineBreak".
void BuildReport(THandlerContext& context);

// The log of the options in force.
std::string LogFileNameOf(const THandlerContext& context);

}  // namespace crashreport
