#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// Serialises the read-modify-write of one log between processes: a named
// mutex whose name comes from the log's full path, case folded, so that every
// process naming the same file meets the same mutex, and it is taken before
// the log's name is moved by the writable-location rule (whose probe creates
// and deletes the file). A process that ends while holding it leaves it
// abandoned, and the next waiter takes it over: a save cut short never
// leaves a half-written log behind, as the log is replaced by a rename.
// The mutex is recursive and belongs to the thread that took it, which must
// also release it.
namespace crashreport {

// The lock of a log was held by another process for the whole wait.
class ELogFileLocked : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TLogFileLock {
public:
    // Holds nothing.
    TLogFileLock() = default;
    // Waits at most `timeoutMs` for the lock of `logFileName`; throws
    // ELogFileLocked when the wait runs out, framework::Win32Error when the
    // mutex cannot be had at all.
    TLogFileLock(const std::string& logFileName, DWORD timeoutMs);
    TLogFileLock(TLogFileLock&&) = default;
    TLogFileLock& operator=(TLogFileLock&& other) noexcept;
    ~TLogFileLock() { Release(); }

    bool Held() const { return mutex_.valid(); }

private:
    void Release();

    framework::UniqueKernelHandle mutex_;
};

// How long a save waits for another process's save of the same log: many
// times what a save of a log within its cap takes.
inline constexpr DWORD kLogLockWaitMs = 10000;

}  // namespace crashreport
