#pragma once

#include "ziplib/Streams.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The 32-bit handle streams of the second archive library (ArcKit). They
// are handle streams of this library with a progress event, and fail as
// they do: by throwing.
namespace ziplib {

class TStream32 : public TStream {
public:
    // Copies `count` bytes from the source (0: all of it, from its start)
    // in pieces of at most 128 KiB, handling the thread's window messages
    // before each piece and stopping once Cancel is set; the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    std::atomic<bool> Cancel{false};
};

// A stream over a Win32 file handle it does not own; framework::Win32Error
// when a call on it fails.
class THandleStream32 : public TStream32 {
public:
    using TProgressEvent = std::function<void(THandleStream32& sender)>;

    explicit THandleStream32(HANDLE handle);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Leaves the position at the new end.
    void SetSize(int64_t size) override;
    int64_t Size() override;

    HANDLE Handle() const { return stream_->Handle(); }

    // Raised after every read, once the bytes read have been taken off
    // *RemainingBytes (when set).
    TProgressEvent OnProgress;
    int64_t* RemainingBytes = nullptr;

protected:
    // For a stream over a file of its own.
    explicit THandleStream32(std::unique_ptr<THandleStream> stream);

private:
    std::unique_ptr<THandleStream> stream_;
};

// A handle stream that opens and owns its file: `mode` fmCreate creates it
// (read and write access, no sharing), any other mode opens it with that
// access and sharing. Its failures name the file.
class TFileStream32 : public THandleStream32 {
public:
    TFileStream32(const std::string& fileName, unsigned mode);
};

}  // namespace ziplib
