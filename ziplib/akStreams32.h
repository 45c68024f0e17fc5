#pragma once

#include "ziplib/Streams.h"

#include <atomic>
#include <cstdint>
#include <functional>

// The 32-bit handle streams of the second archive library (ArcKit).
namespace ziplib {

class TStream32 : public TStream {
public:
    // Copies `count` bytes from the source (0: all of it, from its start)
    // in pieces of at most 128 KiB, handling the thread's window messages
    // before each piece and stopping once Cancel is set; the bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    std::atomic<bool> Cancel{false};
};

// A stream over a Win32 file handle it does not own. A failed read or
// write moves 0 bytes (GetLastError says why); a failed seek gives -1.
class THandleStream32 : public TStream32 {
public:
    using TProgressEvent = std::function<void(THandleStream32& sender)>;

    explicit THandleStream32(HANDLE handle) : handle_(handle) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    void SetSize(int64_t size) override;

    HANDLE Handle() const { return handle_; }

    // Raised after every read, once the bytes read have been taken off
    // *RemainingBytes (when set).
    TProgressEvent OnProgress;
    int64_t* RemainingBytes = nullptr;

protected:
    void SetHandle(HANDLE handle) { handle_ = handle; }

private:
    HANDLE handle_;
};

// A handle stream that opens and owns its file: `mode` fmCreate creates it
// (read and write access, no sharing), any other mode opens it with that
// access and sharing. Throws framework::Win32Error when it cannot.
class TFileStream32 : public THandleStream32 {
public:
    TFileStream32(const std::string& fileName, unsigned mode);

private:
    framework::UniqueFileHandle file_;
};

}  // namespace ziplib
