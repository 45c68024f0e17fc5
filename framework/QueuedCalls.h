#pragma once

#include <windows.h>

#include <deque>
#include <exception>
#include <functional>
#include <vector>

namespace framework {

// Calls that threads hand to one thread, the runner, to run later without
// waiting for them, each tagged with its owner. They run in the order they
// came; an owner's calls that have not run when it removes them never run.
//
// Any thread may add and remove; only the runner runs. A call may add calls
// and may run the queue again (a nested message loop does), but must not
// wait for its owner to remove calls: the removal waits for the owner's
// call that is running to return.
class QueuedCalls {
public:
    QueuedCalls() = default;
    QueuedCalls(const QueuedCalls&) = delete;
    QueuedCalls& operator=(const QueuedCalls&) = delete;

    // True when the runner needs a wake-up: none is on its way since it last
    // found the queue empty (or since WakeUpLost). One wake-up covers every
    // call added until the runner has run them.
    bool Add(const void* owner, std::function<void()> call);
    // The wake-up that Add asked for could not be sent: the next Add asks
    // again.
    void WakeUpLost();
    // Runs every call waiting, those added meanwhile included; a call that
    // throws hands its exception to `failed` and the next ones run.
    void RunAll(const std::function<void(std::exception_ptr)>& failed);
    // Forgets the owner's calls that have not run; on return none of them
    // is running, unless the caller is the runner inside one. Other
    // owners' calls are not waited for.
    void Remove(const void* owner);

private:
    struct Call {
        const void* owner;
        std::function<void()> call;
    };

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE callEnded_ = CONDITION_VARIABLE_INIT;
    std::deque<Call> calls_;
    bool wakeUpSent_ = false;
    // Owners of the calls running, the innermost last, on the runner.
    std::vector<const void*> running_;
    DWORD runner_ = 0;
};

}  // namespace framework
