#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The program's events around one report, each run in the raising thread.
// An empty member fires nothing.
namespace crashreport {

// Action codes: 0 before the dialog, 1 after it, 2 before the report is
// saved to the log, 3 after it was saved. Error code 3: saving the log
// failed.
struct THandlerEvents {
    // May clear `continueFlag` to stop the rest of the report.
    std::function<void(uint8_t handledFlag, uint8_t& continueFlag)> exceptionNotify;
    // May clear `executeFlag` to skip the action's step.
    std::function<void(int action, uint8_t& executeFlag)> actionNotify;
    // May set `retryFlag` to ask for another attempt.
    std::function<void(int error, uint8_t& retryFlag)> errorNotify;
    // name=value lines for the report.
    std::function<void(std::vector<std::string>& lines)> customData;
};

// The action and error events with the handler's shared flags, run in the
// raising thread (SyncWithRaisingThread).
void NotifyAction(const THandlerEvents& events, int action);
void NotifyError(const THandlerEvents& events, int error);

}  // namespace crashreport
