#pragma once

#include <windows.h>

// A slim reader/writer lock held for a scope: a throw between taking and
// giving it back (a copy that runs out of memory) cannot leave it held.
namespace framework {

class ExclusiveHold {
public:
    explicit ExclusiveHold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;
    ~ExclusiveHold() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK& lock_;
};

class SharedHold {
public:
    explicit SharedHold(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockShared(&lock_); }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;
    ~SharedHold() { ReleaseSRWLockShared(&lock_); }

private:
    SRWLOCK& lock_;
};

// The lock held for a scope when it is free, or comes free within
// `milliseconds`: for a cache that a thread may skip rather than wait for
// (its owner could be a thread held by the crash reporter). False when it
// did not come.
class TryExclusiveHold {
public:
    explicit TryExclusiveHold(SRWLOCK& lock, DWORD milliseconds = 0) : lock_(lock) {
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        while (!(held_ = TryAcquireSRWLockExclusive(&lock_)) && GetTickCount64() < deadline) Sleep(0);
    }
    TryExclusiveHold(const TryExclusiveHold&) = delete;
    TryExclusiveHold& operator=(const TryExclusiveHold&) = delete;
    ~TryExclusiveHold() {
        if (held_) ReleaseSRWLockExclusive(&lock_);
    }
    explicit operator bool() const { return held_; }

private:
    SRWLOCK& lock_;
    bool held_ = false;
};

// The lock held shared for a scope when no writer has it now.
class TrySharedHold {
public:
    explicit TrySharedHold(SRWLOCK& lock) : lock_(lock), held_(TryAcquireSRWLockShared(&lock_)) {}
    TrySharedHold(const TrySharedHold&) = delete;
    TrySharedHold& operator=(const TrySharedHold&) = delete;
    ~TrySharedHold() {
        if (held_) ReleaseSRWLockShared(&lock_);
    }
    explicit operator bool() const { return held_; }

private:
    SRWLOCK& lock_;
    bool held_;
};

}  // namespace framework
