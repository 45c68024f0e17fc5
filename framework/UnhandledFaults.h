#pragma once

#include <functional>

namespace framework {

// Runs `call` so that a processor fault it does not handle meets the
// process's unhandled-exception filter (the crash reporter's, where one
// runs) just as a fault on a thread's own path does. Needed where the system
// calls our code back and takes any exception that comes back to it as its
// own: a message sent from another thread reaches the window procedure
// through such a callback, which swallows the fault, and the call would end
// half-done without a trace.
//
// C++ exceptions pass through untouched (they never become structured
// exceptions here). When the filter lets execution go on, the faulting
// instruction runs again; otherwise the process ends with the fault's code.
void RunWithUnhandledFaultsReported(const std::function<void()>& call);

}  // namespace framework
