#include "crashreport/handler/EHandlerEvents.h"

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/handler/EHandlerState.h"

namespace crashreport {

void NotifyAction(const THandlerEvents& events, int action) {
    if (!events.actionNotify) return;
    SyncWithRaisingThread([&] { events.actionNotify(action, HandlerState().ExecuteFlag); });
}

void NotifyError(const THandlerEvents& events, int error) {
    if (!events.errorNotify) return;
    SyncWithRaisingThread([&] { events.errorNotify(error, HandlerState().RetryFlag); });
}

}  // namespace crashreport
