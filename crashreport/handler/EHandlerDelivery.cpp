/*
 * Turns the handler's context into the send of the report and the ending that follows it. Deliver
 * builds a job with SendJobOf only when the context plans a send, keeps the job's after-send plan
 * in the context, and runs that plan at once unless the send went to the background. Finish then
 * clears the call stack and folds a filter's terminate or restart action into the context's
 * termination. TerminateActionOf hands the caller the final plan, reusing the one Deliver kept or
 * building it anew with AfterSendOf. ForcedAction, used by AfterSendOf and Finish, is the one rule
 * for when a filter's action counts.
 */
#include "crashreport/handler/EHandlerDelivery.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/ESendReportDialog.h"
#include "crashreport/handler/EHandlerEvents.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "crashreport/log/EReportFiles.h"
#include "crashreport/web/EWebTools.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <memory>
#include <utility>

namespace crashreport {
namespace {

// A filter's action, which applies to a reported exception only.
TTerminateOperation ForcedAction(const THandlerContext& context) {
    const TTerminateOperation action = context.Action;
    const bool reported = context.HandlerChoice == TFilterHandlerType::Reported;
    // Example: Action Restart with HandlerChoice Reported gives Restart; the same action with any
    // other handler choice gives None, and so does any action other than Terminate or Restart.
    return reported && (action == TTerminateOperation::Terminate || action == TTerminateOperation::Restart)
               ? action
               : TTerminateOperation::None;
}

// What a background send keeps of the handling, which ends before it does:
// among the rest the copies of the raise, with the exception object they
// keep alive, which the send's events are handed.
struct TSentException {
    TRavelinModuleOptions Options{""};
    std::string ReportText;
    TRavelinStackList CallStack;
    TRavelinExceptionRecord Record;
    // Shared, so the raise's copies and the exception object they hold stay alive as long as
    // anything holds this struct.
    std::shared_ptr<const TRaiseCopies> Copies;
};

// The password that deciphers the names of the log's report: that of the
// debug data of the module whose options are in force.
std::string LogPassword(THandlerContext& context) {
    const auto module = context.Modules.GetModuleInfo(context.Snapshot.OptionsModule);
    // Empty when the module has no info or its password was not accepted.
    return module && module->PasswordAccepted ? module->Password : std::string();
}

}  // namespace

TAfterSend AfterSendOf(const THandlerContext& context) {
    const TRavelinOptionValues& values = context.Values();
    TAfterSend after;
    // Empty when no screenshot was saved.
    after.ScreenshotFileName = context.ScreenshotSaved ? HandlerScreenshotFileName(context.Options) : std::string();
    after.IsIDEProcess = IsIDEProcess();
    after.ErrorsRestartOperation = AsTerminateOperation(values.ErrorsRestartOperation);
    after.ErrorsNumber = values.ErrorsNumber;
    after.ErrorsMinutes = values.ErrorsMinutes;
    after.ErrorTimes = context.ErrorTimes;
    const TTerminateOperation action = ForcedAction(context);
    const TTermination& termination = context.Termination;
    after.ForcedTermination = termination.Forced || action != TTerminateOperation::None;
    // A filter's action wins over the forced termination, which wins over the options' operation.
    // Example: Termination {true, Terminate} with a reported filter action Restart gives
    // ForcedTermination true and Restart; neither gives ForcedTermination false and
    // values.TerminateOperation.
    after.TerminateOperation = action != TTerminateOperation::None ? action
                               : termination.Forced                ? termination.Operation
                                                                   : AsTerminateOperation(values.TerminateOperation);
    after.StartFolder = StartFolder();
    return after;
}

TSendJob SendJobOf(THandlerContext& context) {
    const bool background = HasOption(context.Values().SendOptions, send_options::kSendInBackground);
    TSendJob job;
    TSendReport& report = job.Report;
    std::shared_ptr<TSentException> kept;
    std::shared_ptr<const TRavelinExceptionRecord> record;
    if (background) {
        // The copy owns its options, report text, call stack and record, and the record's pointers
        // are moved onto these copies below, so none of them points into the context, which ends
        // before the send does.
        kept = std::make_shared<TSentException>();
        kept->Options.Assign(context.Options);
        kept->Options.SetModuleName(context.Snapshot.OptionsModuleName);
        kept->ReportText = context.Report.ReportText;
        kept->CallStack = context.CallStack;
        kept->Record = context.Record;
        kept->Copies = context.Request.Copies;
        // An object the raising code keeps to itself may be gone before the
        // send ends: the send's events then get none.
        if (!kept->Copies || !kept->Copies->ExceptionOwner) kept->Record.ExceptionObject = nullptr;
        kept->Record.ReportText = kept->ReportText.c_str();
        // The modules list is not copied, so the send's record has none.
        kept->Record.ModulesList = nullptr;
        kept->Record.CallStack = &kept->CallStack;
        kept->Record.Options = &kept->Options;
        report.Options = &kept->Options;
        // Aliasing constructor: the record pointer shares ownership of `kept`, so the whole copy
        // lives until the send's events let the record go.
        record = std::shared_ptr<const TRavelinExceptionRecord>(kept, &kept->Record);
        // The lambda's capture also keeps `kept` alive until the job drops it.
        job.FreeCallStackList = [kept] { kept->CallStack.Clear(); };
    } else {
        report.Options = &context.Options;
        // The handling outlives a send made on its own thread.
        record = std::shared_ptr<const TRavelinExceptionRecord>(std::shared_ptr<void>(), &context.Record);
    }
    // Read from whichever options the report now points at, the copy or the context's.
    report.Files = GetReportFileSettings(*report.Options, GetTempDir());
    report.ReportText = context.Report.ReportText;
    report.SendText = context.Report.SendText;
    report.ExceptionClass = context.Snapshot.ExceptionClassName;
    // The message as the dialog held it, not the snapshot's ExceptionMessage.
    report.ExceptionMessage = context.DialogMessage;
    report.ExceptionID = context.Snapshot.ExceptionID;
    report.ExceptionTime = context.Snapshot.ExceptionLocalTime;
    report.ComputerName = GetComputerNameSafe();
    report.ScreenshotTaken = context.ScreenshotSaved;
    report.PageCaptured = !context.LastWebPage.empty();
    report.LastHTMLPage = context.LastWebPage;
    report.LogPassword = LogPassword(context);
    report.OutputPath = report.Options->ResolveOutputPath(context.Snapshot.OptionsModuleName);
    report.IsGUIApplication = context.Snapshot.OutputMode == TOutputMode::Dialog;
    report.IsCGIApplication = IsCGIApplication();
    // The raising thread handles the report itself: the send-progress
    // dialog is then its own modeless one.
    report.HandlingInSameThread = HandlingInSameThread();
    report.Events = SendEventsOf(record);
    HWND foreground = GetForegroundWindow();
    // The dialog is placed by the work area of the foreground window, or of the desktop window
    // when no window is in the foreground.
    UseSendProgressDialog(job.Services, GetWindowWorkArea(foreground ? foreground : GetDesktopWindow()));
    // The result box waits for the person, not for the handler's work.
    job.Services.ShowMessage = [](const std::string& text, const std::string& caption, UINT flags) {
        const TWaitForPerson person;
        MessageBoxW(nullptr, framework::Cp936ToWide(text).c_str(), framework::Cp936ToWide(caption).c_str(), flags);
    };
    job.Services.Terminate = context.Services.terminate;
    // Taken from the context as it stands now; Deliver keeps it for TerminateActionOf.
    job.After = AfterSendOf(context);
    return job;
}

void Deliver(THandlerContext& context) {
    // Set before the check, so a failure is quoted as step 16 even when nothing is sent.
    context.Step = THandlerStep::Send;
    if (!context.SendPlanned()) return;
    TSendJob job = SendJobOf(context);
    context.After = job.After;
    // A send made on this thread has ended here, so its after-send plan runs right away; a
    // background send is left to run that plan itself.
    context.BackgroundSend = SendBugReport(std::move(job));
    if (!context.BackgroundSend) AfterSendReport(*context.After);
}

void Finish(THandlerContext& context) {
    context.Step = THandlerStep::Release;
    // A background send walks its own copy, so the context's stack can go now.
    context.CallStack.Clear();
    const TTerminateOperation action = ForcedAction(context);
    // A termination already forced, by the user or earlier, is kept; a filter's action only fills
    // in when none is.
    if (!context.Termination.Forced && action != TTerminateOperation::None) context.Termination = {true, action};
    // Handled is only ever set here, never cleared.
    if (HasOption(context.Values().HandlingOptions, handling_options::kCountAsHandled)) context.Handled = true;
}

std::optional<TAfterSend> TerminateActionOf(THandlerContext& context) {
    context.Step = THandlerStep::Terminate;
    // Example: a background send was started, so nothing is returned and the caller runs no
    // terminate action.
    if (context.Request.Kind == TExceptionKind::ThreadFramework || context.BackgroundSend) return std::nullopt;
    // Reuses the plan of a send made on this thread, or builds one when nothing was sent.
    TAfterSend after = context.After ? *context.After : AfterSendOf(context);
    // A termination forced after that plan was made still counts.
    after.ForcedTermination = after.ForcedTermination || context.Termination.Forced;
    return after;
}

}  // namespace crashreport
