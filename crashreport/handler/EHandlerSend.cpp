/*
 * Builds the send job that the central handler hands to the send path, along with the facts that
 * follow the send. SendJobOf fills the report from two sources: the caller's THandlerSendFacts,
 * and the report text and ID that HandlerState holds at the time of the call. AfterSendOf adds
 * what the send path acts on afterwards: the screenshot file, the error-rate rule with a copy of
 * the handler's error times, and the terminate or restart action. Both paths take the file names
 * from the temporary folder.
 */
#include "crashreport/handler/EHandlerSend.h"

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/report/EReportFiles.h"
#include "crashreport/report/EWebTools.h"

namespace crashreport {
namespace {

// On failure GetTempPathA returns 0, and the result is then an empty string.
std::string TempFolder() {
    char path[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, path);
    return std::string(path, length);
}

// The folder keeps its trailing backslash. If GetModuleFileNameA returns 0, find_last_of gives
// npos, npos + 1 wraps to 0, and the result is empty.
std::string ProgramFolder() {
    char path[MAX_PATH];
    const std::string file(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    return file.substr(0, file.find_last_of('\\') + 1);
}

}  // namespace

std::string HandlerScreenshotFileName(const TRavelinModuleOptions& options) {
    return GetScreenshotFileName(GetReportFileSettings(options, TempFolder()));
}

TAfterSend AfterSendOf(const THandlerSendFacts& facts) {
    const auto& values = facts.Options->values();
    TAfterSend after;
    // The name is only filled when a screenshot was taken, so an empty name means there is no file
    // to remove.
    after.ScreenshotFileName = facts.ScreenshotTaken ? HandlerScreenshotFileName(*facts.Options) : std::string();
    after.IsIDEProcess = IsIDEProcess();
    after.ErrorsRestartOperation = values.ErrorsRestartOperation;
    after.ErrorsNumber = values.ErrorsNumber;
    after.ErrorsMinutes = values.ErrorsMinutes;
    const auto& times = HandlerState().ErrorTimes;
    // This is a copy, so the send path never reads the handler's shared vector.
    after.ErrorTimes.assign(times.begin(), times.end());
    // A filter's action wins over the options. For example, ForcedAction 2 gives ForcedTermination
    // true and TerminateOperation 2, whatever values.TerminateOperation says.
    after.ForcedTermination = ForcedTermination() || facts.ForcedAction != 0;
    after.TerminateOperation = facts.ForcedAction != 0 ? facts.ForcedAction : values.TerminateOperation;
    after.StartFolder = ProgramFolder();
    return after;
}

TSendJob SendJobOf(const THandlerSendFacts& facts, std::function<void(bool restart)> terminate) {
    const THandlerState& state = HandlerState();
    TSendJob job;
    TSendReport& report = job.Report;
    report.Options = facts.Options;
    report.Files = GetReportFileSettings(*facts.Options, TempFolder());
    // The texts and the ID are read from HandlerState as they stand now, so the job carries
    // whichever report was last built there.
    report.ReportText = state.Report.ReportText;
    report.SendText = state.Report.SendText;
    report.ExceptionClass = facts.ExceptionClass;
    report.ExceptionMessage = facts.ExceptionMessage;
    report.ExceptionID = state.ExceptionID;
    report.ExceptionTime = facts.ExceptionTime;
    report.ComputerName = GetComputerNameSafe();
    report.ScreenshotTaken = facts.ScreenshotTaken;
    report.OutputPath = facts.Options->ResolveOutputPath(facts.ModuleName);
    report.IsGUIApplication = facts.IsGUIApplication;
    report.IsCGIApplication = IsCGIApplication();
    // Events raised during the send are run through the raising thread.
    report.Events.SyncWithRaisingThread = [](const std::function<void()>& call) { SyncWithRaisingThread(call); };
    job.After = AfterSendOf(facts);
    // The job gets the dispatcher's lock functions to call itself, rather than being called with
    // the lock already held.
    job.EnterHandlerLock = EnterHandlerLock;
    job.LeaveHandlerLock = LeaveHandlerLock;
    job.Terminate = std::move(terminate);
    return job;
}

}  // namespace crashreport
