/*
 * Forwards each effect of the handling to the process-wide reporter state: threads list, working
 * options, dialog message, report count, current record, last error, environment, log and forced
 * termination. The destructor lets the handling's current record go.
 */
#include "crashreport/handler/EHandlerEffects.h"

#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/log/ELogFile.h"
#include "crashreport/manager/EFileVersion.h"

#include <exception>

namespace crashreport {

// The record is let go only when it still belongs to these options.
THandlerEffects::~THandlerEffects() { ClearCurrentExceptionRecord(&options_); }

void THandlerEffects::MarkReported(DWORD threadID) {
    // Without a threads list nothing is marked.
    if (TRavelinThreadsList* threads = RavelinThreadsList()) threads->SetReported(threadID, true);
}

void THandlerEffects::PublishOptions(const TRavelinModuleOptions& options, const std::string& moduleName) {
    TRavelinModuleOptionsEx* working = ActiveExceptionOptions();
    // Without active options nothing is published.
    if (!working) return;
    working->Assign(options);
    working->SetModuleName(moduleName);
}

void THandlerEffects::ResetDialogMessage(const std::string& exceptionMessage, const std::string& filterMessage) {
    // Reset to the exception's message first, so a filter's message, when given, replaces it.
    crashreport::ResetDialogMessage(exceptionMessage);
    SetDialogMessage(filterMessage);
}

THandlerHistory THandlerEffects::CountReport(const TRavelinOptionValues& values, TDateTime time) {
    return RecordReportedException(values, time);
}

void THandlerEffects::PublishRecord(const TRavelinExceptionRecord& record) { SetCurrentExceptionRecord(record); }

void THandlerEffects::ClearLastError() { ClearLastRavelinError(); }

void THandlerEffects::SetLastError(TRavelinErrorCode code, const std::string& message) {
    SetLastRavelinError(code, message);
}

void THandlerEffects::SetEnvironment(const TTextVariables& variables) {
    // Each variable is set in turn; a failing one is ignored.
    for (const auto& [name, value] : variables) SetEnvironmentVariableA(name.c_str(), value.c_str());
}

bool THandlerEffects::CountRepeat(const std::string& logFileName, int maxReports, const std::string& exceptionID) {
    try {
        // Opened writable (false) and the repeat counted (true), unlike the read-only check of the
        // diagnosis.
        TLogFile log(logFileName, false, maxReports);
        return CheckExceptionInLog(log, exceptionID, true);
    } catch (const std::exception&) {
        // The count is lost; the report itself was already found a repeat.
        return false;
    }
}

void THandlerEffects::RetireLogOfOtherVersion(const std::string& logFileName) {
    crashreport::RetireLogOfOtherVersion(logFileName, GetMainModuleVersion());
}

void THandlerEffects::AddToLog(const std::string& logFileName, int maxReports, const std::string& reportText,
                               bool save, std::string* wholeLog) {
    // Failures propagate to the caller.
    TLogFile log(logFileName, false, maxReports);
    log.AddItem(reportText, maxReports);
    // Filled before the save, so it holds the new report even when the save then throws.
    if (wholeLog) *wholeLog = log.GetText();
    if (save) log.Save();
}

TTermination THandlerEffects::Termination() const {
    return {ForcedTermination(), ForcedTerminationOperation()};
}

void THandlerEffects::PublishTermination(const TTermination& termination) {
    // Only the first forced termination is kept; a later one never replaces it.
    if (termination.Forced && !ForcedTermination()) SetForcedTermination(termination.Operation);
}

void THandlerEffects::ExecuteTerminateAction(const TAfterSend& after,
                                             const std::function<void(bool restart)>& terminate) {
    crashreport::ExecuteTerminateAction(after, terminate);
}

}  // namespace crashreport
