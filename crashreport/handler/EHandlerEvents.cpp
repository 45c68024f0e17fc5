#include "crashreport/handler/EHandlerEvents.h"

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/handler/EHandlerDiagnosis.h"

namespace crashreport {
namespace {

// `flag` as the events' Boolean, and back.
template <typename Events>
void WithFlag(uint8_t& flag, Events events) {
    bool value = flag != 0;
    events(value);
    flag = value ? 1 : 0;
}

void ActionEvents(const TRavelinExceptionRecord& record, uint32_t action, bool& execute) {
    ForwardExceptionActionNotify(record, action, execute);
    DoExceptionActionNotify(record, action, execute);
}

void ErrorEvents(const TRavelinExceptionRecord& record, uint32_t error, bool& retry) {
    ForwardExceptionErrorNotify(record, error, retry);
    DoExceptionErrorNotify(record, error, retry);
}

// After the program's events: options that their module's reporter
// changed meanwhile (its shared copy moved on) are the ones in force.
void TakeChangedOptions(THandlerContext& context) {
    std::string shared = SharedOptionsBytes(context.OptionsModule);
    if (shared.empty() || shared == context.SharedOptionsSeen) return;
    context.SharedOptionsSeen = std::move(shared);
    if (!LoadSharedOptions(context.OptionsModule, context.Options)) return;
    context.LogFileName = LogFileNameOf(context);
    if (TRavelinModuleOptionsEx* working = ActiveExceptionOptions()) {
        working->Assign(context.Options);
        working->SetModuleName(context.OptionsModuleName);
    }
}

// The record as the events see it now: the report text may have grown, and
// an exception object that the raising code only lent (nothing keeps it
// alive for the handling) is theirs only while that code still waits and
// serves them on its own thread: a handler left behind after its time-out
// hands them none.
TRavelinExceptionRecord CurrentRecordOf(THandlerContext& context) {
    context.Record.ReportText = context.Report.ReportText.c_str();
    TRavelinExceptionRecord record = context.Record;
    const bool lent = !context.Request.Copies || !context.Request.Copies->ExceptionOwner;
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    if (lent && !(data && data->InDispatcher)) record.ExceptionObject = nullptr;
    SetCurrentExceptionRecord(record);
    return record;
}

}  // namespace

void NotifyException(THandlerContext& context) {
    const bool handled = context.Request.Params.HandledFlag != 0;
    SyncWithRaisingThread([&] {
        const TRavelinExceptionRecord record = CurrentRecordOf(context);
        WithFlag(context.ContinueFlag, [&](bool& value) {
            if (handled) {
                ForwardHandledExceptionNotify(record, value);
                DoHandledExceptionNotify(record, value);
            } else {
                ForwardExceptionNotify(record, value);
                DoExceptionNotify(record, value);
            }
        });
    });
    TakeChangedOptions(context);
}

void NotifyAction(THandlerContext& context, uint32_t action) {
    SyncWithRaisingThread([&] {
        WithFlag(context.ExecuteFlag, [&](bool& value) { ActionEvents(CurrentRecordOf(context), action, value); });
    });
    TakeChangedOptions(context);
}

void NotifyError(THandlerContext& context, uint32_t error) {
    context.RetryFlag = 0;
    SyncWithRaisingThread([&] {
        WithFlag(context.RetryFlag, [&](bool& value) { ErrorEvents(CurrentRecordOf(context), error, value); });
    });
}

void RequestCustomData(THandlerContext& context) {
    context.CustomData.clear();
    SyncWithRaisingThread([&] { CustomDataRequest(CurrentRecordOf(context), context.CustomData); });
    TakeChangedOptions(context);
    // A library's exception that its host's reporter could not take says so.
    if (const char* refusal = context.Request.ForwardingRefusal) {
        context.CustomData.push_back(std::string("Handled by=") + ModuleFileOf(ThisModule()) +
                                     ", not by the program: " + refusal);
    }
}

TCrashDialogEvents DialogEventsOf(THandlerContext& context) {
    TCrashDialogEvents events;
    // The dialogs run in the raising thread already.
    events.CustomButtonClick = [&context] {
        bool closeDialog = false;
        const TRavelinExceptionRecord record = CurrentRecordOf(context);
        ForwardCustomButtonClick(record, closeDialog);
        DoCustomButtonClick(record, closeDialog);
        return closeDialog;
    };
    events.ForcedTerminationAction = [&context](bool execute) {
        ClearLastRavelinError();
        ActionEvents(CurrentRecordOf(context), 8, execute);
        return execute;
    };
    return events;
}

TSendEvents SendEventsOf(std::shared_ptr<const TRavelinExceptionRecord> record) {
    TSendEvents events;
    events.ActionNotify = [record](uint8_t action, bool& execute) { ActionEvents(*record, action, execute); };
    events.ErrorNotify = [record](uint8_t error, bool& retry) { ErrorEvents(*record, error, retry); };
    events.AttachedFilesRequest = [record](std::vector<std::string>& files) { AttachedFilesRequest(*record, files); };
    events.CustomWebFieldsRequest = [record](std::vector<std::string>& fields) {
        CustomWebFieldsRequest(*record, fields);
    };
    events.SyncWithRaisingThread = [](const std::function<void()>& call) { SyncWithRaisingThread(call); };
    return events;
}

}  // namespace crashreport
