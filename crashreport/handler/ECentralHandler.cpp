#include "crashreport/handler/ECentralHandler.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/handler/EHandlerDelivery.h"
#include "crashreport/handler/EHandlerDiagnosis.h"
#include "crashreport/handler/EHandlerOptionsStage.h"
#include "crashreport/handler/EHandlerOutputStage.h"
#include "crashreport/handler/EHandlerStacksStage.h"
#include "crashreport/handler/EHandlerWebPage.h"
#include "crashreport/handler/ELeaksHandOff.h"
#include "crashreport/handler/EStaticObject.h"
#include "crashreport/send/EMailClient.h"
#include "crashreport/send/ESocketsUnit.h"

#include <exception>
#include <string>

namespace crashreport {
namespace {

// Set by InstallCentralHandler.
THandlerServices& Services() { return TStaticObject<THandlerServices>::Get(); }

void RunStages(THandlerContext& context) {
    BeginHandling(context);
    ChooseOptions(context);
    ApplyExceptionFilters(context);
    if (!DecideReporting(context)) {
        FinishUnreported(context);
        return;
    }
    BuildRaisingCallStack(context);
    AssignExceptionID(context);
    AddOtherThreadsStacks(context);
    if (context.Request.Kind == TExceptionKind::ThreadFramework) {
        if (HasOption(context.Values().HandlingOptions, handling_options::kCountAsHandled)) context.Handled = true;
        return;
    }
    BuildReport(context);
    TakeLastWebPage(context);
    if (NotifyAndPicture(context)) {
        ShowReport(context);
        SaveToLog(context);
        Deliver(context);
        WriteHeldWebPage(context);
    }
    Finish(context);
}

// The exception record stays the current one only while its handling runs.
class TCurrentRecordScope {
public:
    explicit TCurrentRecordScope(const THandlerContext& context) : context_(context) {}
    ~TCurrentRecordScope() {
        ClearCurrentExceptionRecord(&context_.Options);
    }
    TCurrentRecordScope(const TCurrentRecordScope&) = delete;
    TCurrentRecordScope& operator=(const TCurrentRecordScope&) = delete;

private:
    const THandlerContext& context_;
};

bool SendProgressShown() { return SendProgressWindow() != nullptr; }

// An internal error's report goes to the user's mail program.
bool MailInternalError(const std::string& recipient, const std::string& subject, const std::string& fileName) {
    std::string error;
    return SendFileByMailClient(recipient, subject, fileName, error);
}

}  // namespace

bool HandleException(const TExceptionHandlingRequest& request) {
    THandlerContext context(request, Services());
    try {
        const TCurrentRecordScope current(context);
        RunStages(context);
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
    seams.shuttingDown = KeepOptionsForLeakReport;
    seams.mailInternalError = MailInternalError;
    if (runtime) runtime->WireHandler(seams);
    // The leak report comes after the program's shutdown and starts the
    // capture again, with the same seams.
    InstallLeakHandOff(seams);
}

}  // namespace crashreport
