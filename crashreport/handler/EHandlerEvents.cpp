#include "crashreport/handler/EHandlerEvents.h"

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/handler/EHandlerFacts.h"

namespace crashreport {
namespace {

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
void TakeChangedOptions(THandlerContext& context, THandlerEffects& effects) {
    const THandlerSnapshot& snapshot = context.Snapshot;
    std::string shared = SharedOptionsBytes(snapshot.OptionsModule);
    if (shared.empty() || shared == context.SharedOptionsSeen) return;
    context.SharedOptionsSeen = std::move(shared);
    if (!LoadSharedOptions(snapshot.OptionsModule, context.Options)) return;
    context.LogFileName = LogFileNameOf(context.Options, snapshot.OptionsModuleName);
    effects.PublishOptions(context.Options, snapshot.OptionsModuleName);
}

// The record as the events see it now: the report text may have grown, and
// an exception object that the raising code only lent (nothing keeps it
// alive for the handling) is theirs only while that code still waits and
// serves them on its own thread: a handler left behind after its time-out
// hands them none.
TRavelinExceptionRecord CurrentRecordOf(THandlerContext& context, THandlerEffects& effects) {
    context.Record.ReportText = context.Report.ReportText.c_str();
    TRavelinExceptionRecord record = context.Record;
    const bool lent = !context.Request.Copies || !context.Request.Copies->ExceptionOwner;
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    if (lent && !(data && data->InDispatcher)) record.ExceptionObject = nullptr;
    effects.PublishRecord(record);
    return record;
}

}  // namespace

void NotifyException(THandlerContext& context, THandlerEffects& effects) {
    const bool handled = context.Request.Params.HandledFlag != 0;
    SyncWithRaisingThread([&] {
        const TRavelinExceptionRecord record = CurrentRecordOf(context, effects);
        bool carryOn = context.ContinueFlag != 0;
        if (handled) {
            ForwardHandledExceptionNotify(record, carryOn);
            DoHandledExceptionNotify(record, carryOn);
        } else {
            ForwardExceptionNotify(record, carryOn);
            DoExceptionNotify(record, carryOn);
        }
        context.ContinueFlag = carryOn ? 1 : 0;
    });
    TakeChangedOptions(context, effects);
}

bool NotifyAction(THandlerContext& context, THandlerEffects& effects, uint32_t action, bool execute) {
    SyncWithRaisingThread([&] { ActionEvents(CurrentRecordOf(context, effects), action, execute); });
    TakeChangedOptions(context, effects);
    return execute;
}

bool NotifyError(THandlerContext& context, THandlerEffects& effects, uint32_t error) {
    bool retry = false;
    SyncWithRaisingThread([&] { ErrorEvents(CurrentRecordOf(context, effects), error, retry); });
    return retry;
}

void RequestCustomData(THandlerContext& context, THandlerEffects& effects) {
    context.CustomData.clear();
    SyncWithRaisingThread([&] { CustomDataRequest(CurrentRecordOf(context, effects), context.CustomData); });
    TakeChangedOptions(context, effects);
    // A library's exception that its host's reporter could not take says so.
    if (const char* refusal = context.Request.ForwardingRefusal) {
        context.CustomData.push_back(std::string("Handled by=") + ModuleFileOf(ThisModule()) +
                                     ", not by the program: " + refusal);
    }
}

TCrashDialogEvents DialogEventsOf(THandlerContext& context, THandlerEffects& effects) {
    TCrashDialogEvents events;
    // The dialogs run in the raising thread already.
    events.CustomButtonClick = [&context, &effects] {
        bool closeDialog = false;
        const TRavelinExceptionRecord record = CurrentRecordOf(context, effects);
        ForwardCustomButtonClick(record, closeDialog);
        DoCustomButtonClick(record, closeDialog);
        return closeDialog;
    };
    events.ForcedTerminationAction = [&context, &effects](bool execute) {
        effects.ClearLastError();
        ActionEvents(CurrentRecordOf(context, effects), 8, execute);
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
