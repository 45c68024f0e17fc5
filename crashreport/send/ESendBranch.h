#pragma once

#include "crashreport/send/ESendRoad.h"

#include <cstdint>

namespace crashreport {

struct TSendContext;

// The program's events around a branch: the action events that open and
// close it, and the error event after a failed attempt.
struct TSendBranchEvents {
    uint8_t Begin;
    uint8_t End;
    uint8_t Error;
};
inline constexpr TSendBranchEvents kEmailBranch{4, 5, 5};
inline constexpr TSendBranchEvents kWebBranch{6, 7, 7};

// Sends by one branch. A handler of the begin event may veto it: it then
// counts as failed and nothing more happens. Each attempt tries `roads` in
// order until one sends; an exception out of a road is recorded under the
// road's error code and fails it. After a failed attempt a handler of the
// error event may ask for another. The end event follows; true when the
// last attempt sent.
bool SendByBranch(TSendContext& context, const TSendBranchEvents& events, const TSendRoads& roads);

}  // namespace crashreport
