#pragma once

#include "crashreport/handler/EHandlerContext.h"

namespace crashreport {

// Adds the context's report to its log (LogFileName) unless the log already
// holds it (ReportAlreadyLogged), under action events 2 and 3. A failed save
// is recorded as the last error (eeLogError, "Log") and fires error event 3,
// whose handler may ask for another attempt, which then saves; ExecuteFlag
// ends 0 after a failure. With SendOptions bit 0x04 the copy that is sent becomes the whole
// log. Never throws.
void SaveReportToLogFile(THandlerContext& context);

}  // namespace crashreport
