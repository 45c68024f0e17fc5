#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ETextHelpers.h"

#include <cstdint>
#include <string>
#include <vector>

// What the central handler keeps across exceptions: how many it reported
// and when the latest were (the rule on too many errors in a short time),
// and the text of the message-style dialog, which the program's own code
// may set while a report is made. The only values two handlers share; each
// takes a copy under a lock.
namespace crashreport {

struct THandlerHistory {
    uint32_t ExceptionsCount = 0;
    std::vector<TDateTime> ErrorTimes;  // oldest first, at most ErrorsNumber
};

// Counts one more reported exception at `time`; its time is kept when the
// options have an ErrorsRestartOperation, the oldest dropped beyond
// ErrorsNumber. Returns the history with it.
THandlerHistory RecordReportedException(const TRavelinOptionValues& values, TDateTime time);

// The text of the message-style dialog for the exception being handled:
// the override that a filter or the program's code (an event handler, while
// the report is made) set, else the exception's message.
// '' sets no override.
void SetDialogMessage(const std::string& text);
std::string GetDialogMessage();
// The handler's, at the start of each report: the exception's message, and
// no override.
void ResetDialogMessage(const std::string& exceptionMessage);

}  // namespace crashreport
