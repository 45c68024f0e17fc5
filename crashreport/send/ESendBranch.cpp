/*
 * Runs one branch of a send: the begin action event, then passes over the branch's roads until one
 * sends or the error event declines another pass, then the end action event. Every handler runs
 * through the context's Sync, so it runs on the raising thread. An exception out of a road becomes
 * the library's last error and counts as that road failing, so the next road is still tried.
 */
#include "crashreport/send/ESendBranch.h"

#include "crashreport/core/EExceptionText.h"
#include "crashreport/send/ESendContext.h"

namespace crashreport {
namespace {

// The handler may clear `execute`; with no handler the caller's value stands.
void Action(const TSendContext& context, uint8_t action, bool& execute) {
    if (context.Report.Events.ActionNotify) {
        context.Sync([&] { context.Report.Events.ActionNotify(action, execute); });
    }
}

// With no handler, or one that leaves the flag false, the branch stops after this failed pass.
bool ErrorAsksRetry(const TSendContext& context, uint8_t action) {
    bool retry = false;
    if (context.Report.Events.ErrorNotify) context.Sync([&] { context.Report.Events.ErrorNotify(action, retry); });
    return retry;
}

bool Attempt(TSendContext& context, TSendRoad& road) {
    try {
        return road.Send(context);
    } catch (const std::exception& error) {
        SetLastRavelinError(road.ErrorCode(), ExceptionTextCp936(error));
    } catch (...) {
        SetLastRavelinError(road.ErrorCode(), "Unknown error.");
    }
    // A road that ended in an exception leaves no dialog behind.
    context.Progress.Close();
    return false;
}

bool AttemptRoads(TSendContext& context, const TSendRoads& roads) {
    // The first road that sends ends the pass, and later roads are not tried.
    for (const auto& road : roads) {
        if (Attempt(context, *road)) return true;
    }
    return false;
}

}  // namespace

bool SendByBranch(TSendContext& context, const TSendBranchEvents& events, const TSendRoads& roads) {
    bool execute = true;
    Action(context, events.Begin, execute);
    if (!execute) return false;
    bool sent = false;
    do {
        sent = AttemptRoads(context, roads);
    } while (!sent && ErrorAsksRetry(context, events.Error));
    // What a handler makes of the flag at the end changes nothing.
    bool ended = sent;
    Action(context, events.End, ended);
    return sent;
}

}  // namespace crashreport
