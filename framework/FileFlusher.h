#pragma once

#include "framework/File.h"
#include "framework/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace framework {

// Writes to a file and makes what has been written durable
// (FlushFileBuffers) on a thread of its own, so that the writer goes on
// while the disk works. The writer either writes itself and tells the size
// it wants kept (Request), or hands its bytes over (Append); it reads back
// the size known to be durable.
class TFileFlusher : private TThread {
public:
    // `durable` bytes of `file` count as durable from the start. The file
    // must outlive the flusher.
    TFileFlusher(File& file, int64_t durable);
    // Writes the bytes handed over, then stops after the flush under way,
    // without waiting for the others.
    ~TFileFlusher() override;

    // Everything written so far, `size` bytes, is to become durable. The
    // caller writes to the file only once Append's bytes are written
    // (WaitWritten).
    void Request(int64_t size);
    // Hands over the first `count` bytes of `bytes` to be appended to the
    // file, after which the file is `size` bytes long and is to become
    // durable. `bytes` comes back as the buffer an earlier Append handed
    // over (empty at first), so a writer that alternates between two buffers
    // takes no new memory. Waits while the bytes of the last Append are not
    // written yet. Throws the error of a failed write or flush.
    void Append(std::vector<std::byte>& bytes, size_t count, int64_t size);
    // Waits until the bytes handed to Append are in the file (durable or
    // not), so that the caller may use the file itself. Throws the error of
    // a failed write or flush.
    void WaitWritten();
    // The size known to be durable. Throws the error of a failed write or
    // flush.
    int64_t Durable();
    // Waits until every requested size is durable and returns it. Throws
    // the error of a failed write or flush.
    int64_t Wait();

protected:
    void Execute() override;

private:
    void ThrowError();

    File& file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t requested_;
    int64_t durable_;
    // Bytes handed over and not written yet.
    std::vector<std::byte> appending_;
    size_t appendingCount_ = 0;
    bool hasAppending_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace framework
