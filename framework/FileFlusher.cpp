/*
 * Keeps a file's durable size up to the size requested, on a worker guarded by an SRW lock and one
 * condition variable. Request only records the newest size. Execute flushes whenever that differs
 * from the durable size, outside the lock, then records the durable size or the error. Requests
 * made during a flush merge into one later flush. Durable and Wait rethrow a recorded error.
 */
#include "framework/FileFlusher.h"

namespace framework {
namespace {

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&lock_); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

    // Waits on `condition` until `ready` holds, the lock released meanwhile.
    template <typename Ready>
    void WaitUntil(CONDITION_VARIABLE& condition, Ready ready) {
        while (!ready()) SleepConditionVariableSRW(&condition, &lock_, INFINITE, 0);
    }

private:
    SRWLOCK& lock_;
};

}  // namespace

// Requested equal to durable: nothing to flush at the start.
TFileFlusher::TFileFlusher(File& file, int64_t durable) : file_(file), requested_(durable), durable_(durable) {
    Start();
}

TFileFlusher::~TFileFlusher() {
    {
        ExclusiveLock lock(lock_);
        stopping_ = true;
    }
    WakeAllConditionVariable(&changed_);
    WaitFor();
}

void TFileFlusher::Request(int64_t size) {
    {
        ExclusiveLock lock(lock_);
        // A newer request replaces an older one not yet flushed.
        requested_ = size;
    }
    WakeAllConditionVariable(&changed_);
}

int64_t TFileFlusher::Durable() {
    ExclusiveLock lock(lock_);
    if (error_) std::rethrow_exception(error_);
    return durable_;
}

int64_t TFileFlusher::Wait() {
    ExclusiveLock lock(lock_);
    // Returns once every request so far is durable.
    lock.WaitUntil(changed_, [this] { return error_ || durable_ == requested_; });
    if (error_) std::rethrow_exception(error_);
    return durable_;
}

void TFileFlusher::Execute() {
    for (;;) {
        int64_t target = 0;
        {
            ExclusiveLock lock(lock_);
            lock.WaitUntil(changed_, [this] { return stopping_ || durable_ != requested_; });
            // On stop the worker returns without flushing a request still open.
            if (stopping_) return;
            // Only what was requested before the flush counts as durable. With target 100 and
            // Request(150) during the flush, durable_ becomes 100 and the loop flushes again for
            // 150.
            target = requested_;
        }
        std::exception_ptr error;
        try {
            // Flushing outside the lock lets Request go on meanwhile.
            file_.Flush();
        } catch (...) {
            error = std::current_exception();
        }
        {
            ExclusiveLock lock(lock_);
            if (error) {
                error_ = error;
            } else {
                durable_ = target;
            }
        }
        WakeAllConditionVariable(&changed_);
        if (error) return;
    }
}

}  // namespace framework
