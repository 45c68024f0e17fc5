/*
 * Keeps the handler's state that outlives one exception: the count and recent times of reported
 * exceptions, and the text of the message-style dialog. Each part sits beside its own slim
 * reader/writer lock in an object got through TStaticObject. Writers take the lock exclusively;
 * GetDialogMessage takes it shared. Every function hands back a copy, never a reference into the
 * shared object.
 */
#include "crashreport/handler/EHandlerState.h"

#include "crashreport/handler/EStaticObject.h"
#include "framework/SlimLockHold.h"

namespace crashreport {
namespace {

struct TSharedHistory {
    SRWLOCK lock = SRWLOCK_INIT;
    THandlerHistory history;
};

struct TSharedDialogMessage {
    SRWLOCK lock = SRWLOCK_INIT;
    std::string override;
    std::string exceptionMessage;
};

}  // namespace

THandlerHistory RecordReportedException(const TRavelinOptionValues& values, TDateTime time) {
    TSharedHistory& shared = TStaticObject<TSharedHistory>::Get();
    const framework::ExclusiveHold hold(shared.lock);
    THandlerHistory& history = shared.history;
    // The count grows for every report; times are only kept when a restart operation is set.
    ++history.ExceptionsCount;
    if (AsTerminateOperation(values.ErrorsRestartOperation) != TTerminateOperation::None) {
        // The oldest times are trimmed from the front. For example, with ErrorsNumber 3, the list
        // [a,b,c] plus d becomes [b,c,d]; with ErrorsNumber 0 it empties on every call.
        history.ErrorTimes.push_back(time);
        while (history.ErrorTimes.size() > values.ErrorsNumber) history.ErrorTimes.erase(history.ErrorTimes.begin());
    }
    // The history is returned as a copy taken under the lock.
    return history;
}

void SetDialogMessage(const std::string& text) {
    TSharedDialogMessage& shared = TStaticObject<TSharedDialogMessage>::Get();
    const framework::ExclusiveHold hold(shared.lock);
    shared.override = text;
}

std::string GetDialogMessage() {
    TSharedDialogMessage& shared = TStaticObject<TSharedDialogMessage>::Get();
    const framework::SharedHold hold(shared.lock);
    // An empty override falls back to the message, so SetDialogMessage with '' acts as clearing
    // it.
    return shared.override.empty() ? shared.exceptionMessage : shared.override;
}

void ResetDialogMessage(const std::string& exceptionMessage) {
    TSharedDialogMessage& shared = TStaticObject<TSharedDialogMessage>::Get();
    const framework::ExclusiveHold hold(shared.lock);
    shared.override.clear();
    shared.exceptionMessage = exceptionMessage;
}

}  // namespace crashreport
