#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ETextHelpers.h"

#include <cstdint>
#include <vector>

// What the central handler keeps across exceptions: how many it reported
// and when the latest were (the rule on too many errors in a short time).
// The only values two handlers share; each takes a copy under a lock.
namespace crashreport {

struct THandlerHistory {
    uint32_t ExceptionsCount = 0;
    std::vector<TDateTime> ErrorTimes;  // oldest first, at most ErrorsNumber
};

// Counts one more reported exception at `time`; its time is kept when the
// options have an ErrorsRestartOperation, the oldest dropped beyond
// ErrorsNumber. Returns the history with it.
THandlerHistory RecordReportedException(const TRavelinOptionValues& values, TDateTime time);

}  // namespace crashreport
