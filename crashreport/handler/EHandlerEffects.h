#pragma once

#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/send/EAfterSend.h"

#include <windows.h>

#include <functional>
#include <string>

// The one writer of the process's state while an exception is handled: the
// raising thread's reported mark, the program's working options, the text
// of the message-style dialog and the count of reports, the current
// exception record, the last error, the environment of the programs the
// reporter starts, the log, the forced termination and the end of the
// program. ECentralHandler holds one per handling and calls it between the
// stages; a stage whose step must reach the program before one of its
// events runs (the record, the last error, options an event changed) is
// handed it. Everything else a stage decides stays in its context.
namespace crashreport {

class THandlerEffects {
public:
    // `options` are the handling's own: the current record is let go when
    // the handling ends, unless another handling made its own current.
    explicit THandlerEffects(const TRavelinModuleOptions& options) : options_(options) {}
    ~THandlerEffects();
    THandlerEffects(const THandlerEffects&) = delete;
    THandlerEffects& operator=(const THandlerEffects&) = delete;

    // The raising thread is reported (its exception is handled once).
    void MarkReported(DWORD threadID);
    // What the program's code reads as the options in force.
    void PublishOptions(const TRavelinModuleOptions& options, const std::string& moduleName);
    // The message-style dialog starts from the exception's message, or a
    // filter's ('' for none).
    void ResetDialogMessage(const std::string& exceptionMessage, const std::string& filterMessage);
    // One more reported exception, at `time`.
    THandlerHistory CountReport(const TRavelinOptionValues& values, TDateTime time);

    // The exception whose events run.
    void PublishRecord(const TRavelinExceptionRecord& record);
    void ClearLastError();
    void SetLastError(TRavelinErrorCode code, const std::string& message);
    // The report's values as environment variables, for the programs the
    // reporter starts (a mail program, the restarted program).
    void SetEnvironment(const TTextVariables& variables);

    // The log. Whether it holds `exceptionID` already, its count then going
    // up; a log that cannot be opened, read or saved now holds no repeat.
    // Never throws.
    bool CountRepeat(const std::string& logFileName, int maxReports, const std::string& exceptionID);
    // A log written by another version of the program is set aside.
    void RetireLogOfOtherVersion(const std::string& logFileName);
    // Adds `reportText` to the log, saves it when `save`, and gives the
    // log's whole text with it in `wholeLog` when asked. Throws when the log
    // cannot be read or saved.
    void AddToLog(const std::string& logFileName, int maxReports, const std::string& reportText, bool save,
                  std::string* wholeLog);

    // The forced termination as the process holds it, and set (when it is
    // not yet) to `termination`'s.
    TTermination Termination() const;
    void PublishTermination(const TTermination& termination);
    // Ends or restarts the program when `after` says so (through
    // `terminate`, empty: TerminateApplication).
    void ExecuteTerminateAction(const TAfterSend& after, const std::function<void(bool restart)>& terminate);

private:
    const TRavelinModuleOptions& options_;
};

}  // namespace crashreport
