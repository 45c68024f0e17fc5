/*
 * Runs the central handler's log step: it sets aside a log of another program version when the
 * options ask, saves the report, and copies the text to the clipboard. The save is bracketed by
 * action events 2 and 3, and a failed write records eeLogError and fires error event 3, whose
 * handler may request another pass of the loop. The outcome ends up in context.LogSaved.
 */
#include "crashreport/handler/ESaveReport.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/manager/EWindowHelpers.h"

#include <exception>

namespace crashreport {

void SaveToLog(THandlerContext& context, THandlerEffects& effects) {
    context.Step = THandlerStep::Log;
    const TRavelinOptionValues& values = context.Values();
    if (HasOption(values.LogOptions, log_options::kDropOtherVersionLog))
        effects.RetireLogOfOtherVersion(context.LogFileName);
    if (values.SaveLogFile != 0) SaveReportToLogFile(context, effects);
    if (context.CopyToClipboardChecked) CopyTextToClipboard(context.Report.ReportText);
}

void SaveReportToLogFile(THandlerContext& context, THandlerEffects& effects) {
    const TRavelinOptionValues& values = context.Values();
    const bool saveLog = values.SaveLogFile != 0;
    const int maxReports = static_cast<int>(values.LogMaxReports);
    effects.ClearLastError();
    // Without a log option, AddToLog is still called but with its save flag false; with one,
    // action event 2 decides whether the write happens.
    bool execute = !saveLog || NotifyAction(context, effects, 2, true);
    bool retry = false;
    do {
        effects.ClearLastError();
        try {
            if (!context.ReportAlreadyLogged) {
                const bool wholeLogSent = HasOption(values.SendOptions, send_options::kSendLogAsReport);
                effects.AddToLog(context.LogFileName, maxReports, context.Report.ReportText, execute && saveLog,
                                 wholeLogSent ? &context.Report.SendText : nullptr);
            }
        } catch (const std::exception& error) {
            effects.SetLastError(TRavelinErrorCode::eeLogError, "Log: " + ExceptionTextCp936(error));
            // A thrown error counts as not saved, which is what offers the retry below.
            execute = false;
        }
        // Without saveLog no error event fires, so the loop runs exactly once.
        retry = saveLog && !execute && NotifyError(context, effects, 3);
        // Another attempt that a handler asks for is made, whatever kept the
        // last one from saving.
        if (retry) execute = true;
    } while (retry);
    context.LogSaved = execute;
    if (saveLog) NotifyAction(context, effects, 3, execute);
}

}  // namespace crashreport
