#include "framework/FileFlusher.h"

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

void TFileFlusher::Request(int64_t size) {
    {
        std::lock_guard lock(mutex_);
        requested_ = size;
    }
    changed_.notify_all();
}

int64_t TFileFlusher::Durable() {
    std::lock_guard lock(mutex_);
    if (error_) std::rethrow_exception(error_);
    return durable_;
}

int64_t TFileFlusher::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return error_ || durable_ == requested_; });
    if (error_) std::rethrow_exception(error_);
    return durable_;
}

void TFileFlusher::Execute() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || durable_ != requested_; });
        if (stopping_) return;
        const int64_t target = requested_;
        lock.unlock();
        std::exception_ptr error;
        try {
            file_.Flush();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error) {
            error_ = error;
            changed_.notify_all();
            return;
        }
        durable_ = target;
        changed_.notify_all();
    }
}

}  // namespace framework
