#include "crashreport/handler/ESaveReport.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/log/ELogFile.h"

#include <exception>

namespace crashreport {

void SaveReportToLogFile(THandlerContext& context) {
    const TRavelinOptionValues& values = context.Values();
    const bool saveLog = values.SaveLogFile != 0;
    context.ExecuteFlag = 1;
    ClearLastRavelinError();
    if (saveLog) NotifyAction(context, 2);
    do {
        ClearLastRavelinError();
        try {
            TLogFile log(context.LogFileName, false, static_cast<int>(values.LogMaxReports));
            if (!context.ReportAlreadyLogged) {
                log.AddItem(context.Report.ReportText, static_cast<int>(values.LogMaxReports));
                if (values.SendOptions & 0x04) context.Report.SendText = log.GetText();
                if (context.ExecuteFlag == 1 && saveLog) log.Save();
            }
        } catch (const std::exception& error) {
            SetLastRavelinError(TRavelinErrorCode::eeLogError, "Log: " + ExceptionTextCp936(error));
            context.ExecuteFlag = 0;
        }
        context.RetryFlag = 0;
        if (saveLog && context.ExecuteFlag == 0) NotifyError(context, 3);
        // Another attempt that a handler asks for is made, whatever kept the
        // last one from saving.
        if (context.RetryFlag != 0) context.ExecuteFlag = 1;
    } while (context.RetryFlag != 0);
    if (saveLog) NotifyAction(context, 3);
}

bool CountRepeatInLog(const std::string& logFileName, int maxReports, const std::string& exceptionID) {
    try {
        TLogFile log(logFileName, false, maxReports);
        return CheckExceptionInLog(log, exceptionID, true);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace crashreport
