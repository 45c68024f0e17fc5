#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace ziplib {

// Seek origins.
inline constexpr int soBeginning = 0;
inline constexpr int soCurrent = 1;
inline constexpr int soEnd = 2;

// File open modes: an access value (low two bits) or'ed with a sharing value.
inline constexpr unsigned fmCreate = 0xFFFF;
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A sequence of bytes with a position. Read and Write return the bytes
// moved: fewer than asked only at the end of the data, or where a stream
// can take no more. Every stream of the library reports a failure by
// throwing, never by its result: framework::Win32Error for a system call
// that failed, EStreamError for a request the stream refuses (an invalid
// seek origin, for one).
class TStream {
public:
    virtual ~TStream() = default;

    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Moves to `offset` from the origin and returns the new position.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    virtual void SetSize(int64_t size) = 0;
    virtual int64_t Size();

    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t position) { Seek(position, soBeginning); }
};

}  // namespace ziplib
