/*
 * Hands buffers over to a worker through a single slot guarded by mutex_ and changed_. Append
 * waits for the slot to be free, swaps its buffer in and marks it pending. Execute writes the
 * pending bytes outside the lock, asks the flusher for the new size, then clears the slot and
 * records any error. A recorded error stops the worker and is rethrown by every later Append or
 * WaitWritten.
 */
#include "framework/FileAppender.h"

#include <utility>

namespace framework {

TFileAppender::TFileAppender(File& file, TFileFlusher& flusher) : file_(file), flusher_(flusher) { Start(); }

TFileAppender::~TFileAppender() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    WaitFor();
}

void TFileAppender::Append(std::vector<std::byte>& bytes, size_t count, int64_t size) {
    {
        std::unique_lock lock(mutex_);
        // Only one buffer can be pending at a time.
        changed_.wait(lock, [this] { return error_ || !hasPending_; });
        if (error_) std::rethrow_exception(error_);
        // After a write pending_ still holds the written bytes. The swap gives them back to the
        // caller as its next buffer.
        std::swap(pending_, bytes);
        pendingCount_ = count;
        pendingSize_ = size;
        hasPending_ = true;
    }
    changed_.notify_all();
}

void TFileAppender::WaitWritten() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ || !hasPending_; });
    if (error_) std::rethrow_exception(error_);
}

void TFileAppender::Execute() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || hasPending_; });
        // The worker stops only when nothing is pending, so the destructor lets a handed-over
        // buffer be written first.
        if (!hasPending_) return;
        // The writer leaves pending_ alone while hasPending_ is set, so it is read here without
        // the lock.
        lock.unlock();
        std::exception_ptr error;
        try {
            file_.Write(pending_.data(), pendingCount_);
            flusher_.Request(pendingSize_);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        hasPending_ = false;
        error_ = error;
        changed_.notify_all();
        // The error stays in error_ after the worker stops.
        if (error) return;
    }
}

}  // namespace framework
