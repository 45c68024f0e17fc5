#pragma once

#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/handler/EHandlerEffects.h"

// The log stage of the central handler (step 15).
namespace crashreport {

// A log of another version of the program set aside (log_options::
// kDropOtherVersionLog), the report saved to the log (SaveReportToLogFile)
// when the options keep one, and copied to the clipboard when the user asked
// for it.
void SaveToLog(THandlerContext& context, THandlerEffects& effects);

// Adds the context's report to its log (LogFileName) unless the log already
// holds it (ReportAlreadyLogged), under action events 2 and 3. A failed save
// is recorded as the last error (eeLogError, "Log") and fires error event 3,
// whose handler may ask for another attempt, which then saves; LogSaved
// tells the outcome. With send_options::kSendLogAsReport the copy that is
// sent becomes the whole log. Another process saving into the same log is
// waited for (TLogFile's lock, at most kLogLockWaitMs); when the wait runs
// out the save fails as above, naming the log, and the report is still
// shown and sent. Never throws.
void SaveReportToLogFile(THandlerContext& context, THandlerEffects& effects);

}  // namespace crashreport
