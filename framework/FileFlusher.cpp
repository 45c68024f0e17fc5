#include "framework/FileFlusher.h"

#include <utility>

namespace framework {

TFileFlusher::TFileFlusher(File& file, int64_t durable) : file_(file), requested_(durable), durable_(durable) {
    Start();
}

TFileFlusher::~TFileFlusher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    WaitFor();
}

void TFileFlusher::ThrowError() { std::rethrow_exception(error_); }

void TFileFlusher::Request(int64_t size) {
    {
        std::lock_guard lock(mutex_);
        requested_ = size;
    }
    changed_.notify_all();
}

void TFileFlusher::Append(std::vector<std::byte>& bytes, size_t count, int64_t size) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return error_ || !hasAppending_; });
        if (error_) ThrowError();
        std::swap(appending_, bytes);
        appendingCount_ = count;
        hasAppending_ = true;
        requested_ = size;
    }
    changed_.notify_all();
}

void TFileFlusher::WaitWritten() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ || !hasAppending_; });
    if (error_) ThrowError();
}

int64_t TFileFlusher::Durable() {
    std::lock_guard lock(mutex_);
    if (error_) ThrowError();
    return durable_;
}

int64_t TFileFlusher::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ || (!hasAppending_ && durable_ == requested_); });
    if (error_) ThrowError();
    return durable_;
}

void TFileFlusher::Execute() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || hasAppending_ || durable_ != requested_; });
        std::exception_ptr error;
        if (hasAppending_) {
            // The writer leaves these bytes alone until they are written.
            lock.unlock();
            try {
                file_.Write(appending_.data(), appendingCount_);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            hasAppending_ = false;
        } else {
            if (stopping_) return;
            const int64_t target = requested_;
            lock.unlock();
            try {
                file_.Flush();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (!error) durable_ = target;
        }
        if (error) error_ = error;
        changed_.notify_all();
        if (error) return;
    }
}

}  // namespace framework
