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
    uint8_t Action = 0;          // 0 none, 1 terminate, 2 restart
    uint8_t HandlerChoice = 2;   // 1 handled without report, 2 reported, others unhandled without report
    uint8_t DialogType = 0;      // as the handler's DialogType
    std::string DialogMessage;   // the filter's message, '' to keep the exception's
};

// The choice of `filter` for options whose own dialog type is
// `optionsDialogType`; the message is taken as given (expanded by the caller).
TFilterChoice FilterChoice(const TRavelinExceptionFilter& filter, uint8_t optionsDialogType);

}  // namespace crashreport
