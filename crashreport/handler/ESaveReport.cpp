#include "crashreport/handler/ESaveReport.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/report/ELogFile.h"

#include <exception>

namespace crashreport {

void SaveReportToLogFile(const TRavelinModuleOptions& options, const std::string& logFileName,
                         const THandlerEvents& events) {
    THandlerState& state = HandlerState();
    const auto& values = options.values();
    const bool saveLog = values.SaveLogFile != 0;
    state.ExecuteFlag = 1;
    ClearLastRavelinError();
    if (saveLog) NotifyAction(events, 2);
    do {
        ClearLastRavelinError();
        try {
            TLogFile log(logFileName, false, static_cast<int>(values.LogMaxReports));
            if (!state.ReportAlreadyLogged) {
                log.AddItem(state.Report.ReportText, static_cast<int>(values.LogMaxReports));
                if (values.SendOptions & 0x04) state.Report.SendText = log.GetText();
                if (state.ExecuteFlag == 1 && saveLog) log.Save();
            }
        } catch (const std::exception& error) {
            SetLastRavelinError(TRavelinErrorCode::eeLogError, "Log: " + ExceptionTextCp936(error));
            state.ExecuteFlag = 0;
        }
        state.RetryFlag = 0;
        if (saveLog && state.ExecuteFlag == 0) NotifyError(events, 3);
    } while (state.RetryFlag != 0);
    if (saveLog) NotifyAction(events, 3);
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
