#include "crashreport/handler/EHandlerState.h"

#include "crashreport/handler/EStaticObject.h"
#include "framework/SlimLockHold.h"

namespace crashreport {
namespace {

struct TSharedHistory {
    SRWLOCK lock = SRWLOCK_INIT;
    THandlerHistory history;
};

}  // namespace

THandlerHistory RecordReportedException(const TRavelinOptionValues& values, TDateTime time) {
    TSharedHistory& shared = TStaticObject<TSharedHistory>::Get();
    const framework::ExclusiveHold hold(shared.lock);
    THandlerHistory& history = shared.history;
    ++history.ExceptionsCount;
    if (values.ErrorsRestartOperation != 0) {
        history.ErrorTimes.push_back(time);
        while (history.ErrorTimes.size() > values.ErrorsNumber) history.ErrorTimes.erase(history.ErrorTimes.begin());
    }
    return history;
}

}  // namespace crashreport
