#include "crashreport/handler/ECentralHandler.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/handler/EHandlerDelivery.h"
#include "crashreport/handler/EHandlerDiagnosis.h"
#include "crashreport/handler/EHandlerEffects.h"
#include "crashreport/handler/EHandlerOptionsStage.h"
#include "crashreport/handler/EHandlerOutputStage.h"
#include "crashreport/handler/EHandlerStacksStage.h"
#include "crashreport/handler/EHandlerWebPage.h"
#include "crashreport/handler/ELeaksHandOff.h"
#include "crashreport/handler/ESaveReport.h"
#include "crashreport/handler/EStaticObject.h"
#include "crashreport/manager/EFileVersionCache.h"
#include "crashreport/manager/EProcessesList.h"
#include "crashreport/send/EMailClient.h"
#include "crashreport/send/ESocketsUnit.h"

#include <exception>
#include <optional>
#include <string>

namespace crashreport {
namespace {

// Set by InstallCentralHandler.
THandlerServices& Services() { return TStaticObject<THandlerServices>::Get(); }

// Step 18 on every road: the forced termination kept for the process, then
// the terminate or restart action unless it is not this handling's to run.
void End(THandlerContext& context, THandlerEffects& effects) {
    effects.PublishTermination(context.Termination);
    if (const std::optional<TAfterSend> after = TerminateActionOf(context)) {
        effects.ExecuteTerminateAction(*after, context.Services.terminate);
    }
}

// Steps 702 to 706: the program's events see the exception's record from
// now on, with no error of an earlier report; the programs the reporter
// starts find the report's values in their environment.
void PublishReport(THandlerContext& context, THandlerEffects& effects) {
    effects.PublishRecord(context.Record);
    context.Step = THandlerStep::ClearLastError;
    effects.ClearLastError();
    context.Step = THandlerStep::EnvironmentVariables;
    effects.SetEnvironment(*context.Snapshot.TextVariables);
}

void RunStages(THandlerSnapshot& snapshot, THandlerContext& context, THandlerEffects& effects) {
    BeginHandling(snapshot, context.Request);
    effects.MarkReported(snapshot.RaisingThreadID);
    context.Termination = effects.Termination();
    ChooseOptions(snapshot, context);
    effects.PublishOptions(context.Options, snapshot.OptionsModuleName);
    ApplyExceptionFilters(context);
    effects.ResetDialogMessage(snapshot.ExceptionMessage, context.FilterMessage);
    if (!DecideReporting(context)) {
        End(context, effects);
        return;
    }
    BuildRaisingCallStack(context);
    AssignExceptionID(snapshot, context);
    AddOtherThreadsStacks(context);
    if (context.Request.Kind == TExceptionKind::ThreadFramework) {
        if (HasOption(context.Values().HandlingOptions, handling_options::kCountAsHandled)) context.Handled = true;
        return;
    }
    BuildReport(snapshot, context);
    PublishReport(context, effects);
    TakeLastWebPage(context);
    if (NotifyAndPicture(context, effects)) {
        // Counted only now: the program's event may have stopped the report.
        if (context.ReportAlreadyLogged) {
            effects.CountRepeat(context.LogFileName, static_cast<int>(context.Values().LogMaxReports),
                                snapshot.ExceptionID);
        }
        ShowReport(context, effects);
        effects.PublishTermination(context.Termination);
        SaveToLog(context, effects);
        Deliver(context);
        WriteHeldWebPage(context, effects);
    }
    Finish(context);
    End(context, effects);
}

bool SendProgressShown() { return SendProgressWindow() != nullptr; }

// An internal error's report goes to the user's mail program.
bool MailInternalError(const std::string& recipient, const std::string& subject, const std::string& fileName) {
    std::string error;
    return SendFileByMailClient(recipient, subject, fileName, error);
}

// Read ahead on the reporter's own thread when it starts: where a log that
// cannot be kept beside the program goes (the check for a repeat looks there
// when the log is missing), and the running processes' version texts.
void ReadAhead() {
    GetDataFolder();
    ReadAheadProcessFileVersions();
}

// The capture's shutdown, its reading ahead stopped: what was read ahead for
// reports is let go before the leak checker counts what is left; the options
// are kept for its report.
void ShutDown(const TRavelinModuleOptions& options) {
    ForgetFileVersionTexts();
    KeepOptionsForLeakReport(options);
}

}  // namespace

bool HandleException(const TExceptionHandlingRequest& request) {
    THandlerSnapshot snapshot;
    THandlerContext context(request, Services(), snapshot);
    try {
        // Lets the exception's record go as the current one when the
        // handling ends, on every way out.
        THandlerEffects effects(context.Options);
        RunStages(snapshot, context, effects);
    } catch (...) {
        ReportInternalError(std::to_string(static_cast<int>(context.Step)), std::current_exception());
    }
    return context.Handled;
}

void InstallCentralHandler(THandlerServices services) {
    Services() = std::move(services);
    InitializeESockets();
    TCaptureRuntime* runtime = CaptureRuntime();
    TCaptureSeams seams = runtime ? runtime->Seams() : TCaptureSeams{};
    seams.centralHandler = HandleException;
    seams.dialogShown = SendProgressShown;
    seams.pendingReportsWait = WaitForBackgroundSends;
    seams.shuttingDown = ShutDown;
    seams.mailInternalError = MailInternalError;
    seams.readAhead = ReadAhead;
    if (runtime) runtime->WireHandler(seams);
    // The leak report comes after the program's shutdown and starts the
    // capture again, with the same seams.
    InstallLeakHandOff(seams);
}

}  // namespace crashreport
