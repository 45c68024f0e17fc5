#pragma once

#include "framework/File.h"
#include "framework/Thread.h"

#include <windows.h>

#include <cstdint>
#include <exception>

namespace framework {

// Makes what has been written to a file durable (FlushFileBuffers) on a
// thread of its own, so that the writer goes on while the disk works. The
// writer tells it the file's size after each write it wants kept and reads
// back the size known to be durable.
//
// The two threads meet through an SRW lock and its condition variable
// rather than std::mutex and std::condition_variable: those wait and wake
// through kernel semaphores, a round trip to Wine's server each time, and
// the writer wakes the flusher once a piece.
class TFileFlusher : private TThread {
public:
    // `durable` bytes of `file` count as durable from the start. The file
    // must outlive the flusher.
    TFileFlusher(File& file, int64_t durable);
    // Stops after the flush under way, without waiting for the others.
    ~TFileFlusher() override;

    // Everything written so far, `size` bytes, is to become durable.
    void Request(int64_t size);
    // The size known to be durable. Throws the error of a failed flush.
    int64_t Durable();
    // Waits until every requested size is durable and returns it. Throws
    // the error of a failed flush.
    int64_t Wait();

protected:
    void Execute() override;

private:
    File& file_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE changed_ = CONDITION_VARIABLE_INIT;
    int64_t requested_;
    int64_t durable_;
    bool stopping_ = false;
    std::exception_ptr error_;
};

}  // namespace framework
