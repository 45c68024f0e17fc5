#pragma once

#include "crashreport/handler/EHandlerContext.h"

namespace crashreport {

// Adds the context's report to its log (LogFileName) unless the log already
// holds it (ReportAlreadyLogged), under action events 2 and 3. A failed save
// is recorded as the last error (eeLogError, "Log") and fires error event 3,
// whose handler may ask for another attempt, which then saves; ExecuteFlag
// ends 0 after a failure. With send_options::kSendLogAsReport the copy that is sent
// becomes the whole log. Another process saving into the same log is waited
// for (TLogFile's lock, at most kLogLockWaitMs); when the wait runs out the
// save fails as above, naming the log, and the report is still shown and
// sent. Never throws.
void SaveReportToLogFile(THandlerContext& context);

// Whether the log at `logFileName` holds the exception `exceptionID`
// already; its count then goes up. A log that cannot be opened, read or
// saved now (another process holds its lock too long, it cannot be set
// aside) holds no repeat: the report goes on, and its own save reports the
// log's failure. Never throws.
bool CountRepeatInLog(const std::string& logFileName, int maxReports, const std::string& exceptionID);

}  // namespace crashreport
