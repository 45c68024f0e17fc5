#pragma once

#include "framework/File.h"
#include "framework/FileFlusher.h"
#include "framework/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace framework {

// Appends the buffers handed over to a file on a thread of its own, so that
// the writer goes on meanwhile (a disk busy with other writers can hold a
// write up for milliseconds), and asks the flusher to make each new size
// durable. Never waits for a flush.
class TFileAppender : private TThread {
public:
    // The file and the flusher must outlive the appender.
    TFileAppender(File& file, TFileFlusher& flusher);
    // Writes what was handed over, then stops.
    ~TFileAppender() override;

    // Hands over the first `count` bytes of `bytes`, after which the file
    // is `size` bytes long. `bytes` comes back as the buffer an earlier
    // Append handed over (empty at first), so a writer that alternates
    // between two buffers takes no new memory. Waits while the last Append's
    // bytes are not written yet. Throws the error of a failed write.
    void Append(std::vector<std::byte>& bytes, size_t count, int64_t size);
    // Waits until every byte handed over is in the file, so that the caller
    // may use the file itself. Throws the error of a failed write.
    void WaitWritten();

protected:
    void Execute() override;

private:
    File& file_;
    TFileFlusher& flusher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Bytes handed over and not written yet, the writer leaves them alone.
    std::vector<std::byte> pending_;
    size_t pendingCount_ = 0;
    int64_t pendingSize_ = 0;
    bool hasPending_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace framework
