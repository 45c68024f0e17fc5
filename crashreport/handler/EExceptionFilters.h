#pragma once

#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECoreOptions.h"

#include <cstdint>
#include <string>

// The exception filters: the options' list of rules that give one class of
// exceptions its own dialog, handling and action.
namespace crashreport {

// Index of the first active filter in list order whose exception type allows
// the case (0 any, 1 handled only, 2 unhandled only, others never) and whose
// class name is the exception's class or one of its ancestors (compared
// without regard to case); -1 when none.
int FindExceptionFilter(const TRavelinExceptionsFilters& filters, const TExceptionObjectRef& exception,
                        uint8_t handledFlag);

// What a filter decides for the handler.
struct TFilterChoice {
    TTerminateOperation Action = TTerminateOperation::None;
    // Any other value than the two named: unhandled, without a report.
    TFilterHandlerType HandlerChoice = TFilterHandlerType::Reported;
    TExceptionDialogType DialogType = TExceptionDialogType::None;
    std::string DialogMessage;  // the filter's message, '' to keep the exception's
};

// The choice of `filter` for options whose own dialog type is
// `optionsDialogType`; the message is taken as given (expanded by the caller).
TFilterChoice FilterChoice(const TRavelinExceptionFilter& filter, TExceptionDialogType optionsDialogType);

}  // namespace crashreport
