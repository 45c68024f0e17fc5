/*
 * Holds calls in a queue under lock_. RunAll takes them one at a time and runs each outside the
 * lock, so a call may add or remove calls. Remove waits on callEnded_ until no call of its owner
 * is on the running stack.
 */
#include "framework/QueuedCalls.h"

#include "framework/SlimLockHold.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace framework {

bool QueuedCalls::Add(const void* owner, std::function<void()> call) {
    const ExclusiveHold hold(lock_);
    calls_.push_back({owner, std::move(call)});
    return !std::exchange(wakeUpSent_, true);
}

void QueuedCalls::WakeUpLost() {
    const ExclusiveHold hold(lock_);
    wakeUpSent_ = false;
}

void QueuedCalls::RunAll(const std::function<void(std::exception_ptr)>& failed) {
    for (;;) {
        std::optional<Call> next;
        {
            const ExclusiveHold hold(lock_);
            if (calls_.empty()) {
                wakeUpSent_ = false;
                return;
            }
            next.emplace(std::move(calls_.front()));
            calls_.pop_front();
            running_.push_back(next->owner);
            runner_ = GetCurrentThreadId();
        }
        try {
            next->call();
        } catch (...) {
            failed(std::current_exception());
        }
        // The call, and what it holds, is destroyed before its owner leaves running_, so a waiting
        // Remove sees it gone.
        next.reset();
        {
            const ExclusiveHold hold(lock_);
            running_.pop_back();
        }
        WakeAllConditionVariable(&callEnded_);
    }
}

void QueuedCalls::Remove(const void* owner) {
    const ExclusiveHold hold(lock_);
    std::erase_if(calls_, [owner](const Call& call) { return call.owner == owner; });
    // The runner skips the wait: the owner's call it is inside could never end.
    while (GetCurrentThreadId() != runner_ && std::find(running_.begin(), running_.end(), owner) != running_.end()) {
        SleepConditionVariableSRW(&callEnded_, &lock_, INFINITE, 0);
    }
}

}  // namespace framework
