#pragma once

#include <windows.h>

#include "framework/UniqueHandle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The threads the program created, as the thread-creation hook records them.
// The live list is shared between threads and guarded by a reader/writer
// lock; a snapshot is private to one report.
namespace crashreport {

// Marks the start field of a record that the creation hook has not filled.
inline constexpr uint32_t kThreadStartUnset = 0x80000000;

// The creation hook's values in a thread record, by their index in
// HookFields. The layout crosses modules (TRavelinThreadRecordWords): new
// values go at the end.
enum THookField : uint8_t {
    hfOriginalRoutine,    // the routine the thread was created to run
    hfOriginalParameter,  // its parameter
    hfResumedBy,          // the thread that resumed it
    hfResumed,            // 1 once it was resumed
    hfStackTop,           // the top of its stack
    hfCount
};

struct TRavelinThreadRecord {
    DWORD ThreadID = 0;
    HANDLE Handle = nullptr;
    uint32_t CreatorThreadID = 0;
    uint32_t Start = kThreadStartUnset;
    // Key of IndexOfKey: the creation hook's identity for the thread before
    // its id is known.
    uint32_t Key = 0;
    // Further values that only the creation hook reads and writes.
    std::array<uint32_t, hfCount> HookFields{};
    // How the thread came to run: the used stack of the thread that resumed
    // it, copied as it did. Shared with the snapshots of the list, so that a
    // report keeps reading it while the thread is resumed again or ends.
    std::shared_ptr<const std::vector<uint8_t>> CreationStack;
    bool Reported = false;
    // The class of the framework thread object that runs the thread; ''
    // for a thread of any other kind.
    std::string ClassName;
};

// The records and their look-ups, shared by the live list and its snapshot.
class TThreadRecords {
public:
    // On the live list, the caller holds the guard that fits what it does.
    int Count() const { return static_cast<int>(items_.size()); }
    TRavelinThreadRecord* GetItem(int index) const { return items_.at(index).get(); }
    // Searched from the last record down; -1 when absent.
    int IndexOfThreadID(DWORD threadID) const;
    int IndexOfHandle(HANDLE handle) const;
    int IndexOfKey(uint32_t key) const;

protected:
    TThreadRecords() = default;
    ~TThreadRecords() = default;
    TThreadRecords(const TThreadRecords&) = delete;
    TThreadRecords& operator=(const TThreadRecords&) = delete;

    std::vector<std::unique_ptr<TRavelinThreadRecord>> items_;
};

// The live list, shared between threads; TThreadsListRead and
// TThreadsListWrite hold its lock.
class TRavelinThreadsList : public TThreadRecords {
public:
    TRavelinThreadsList() = default;

    // A new record (zeros, Start unset): appended by AddNew, or kept by the
    // caller (NewRecord) until it is added.
    TRavelinThreadRecord& AddNew();
    static std::unique_ptr<TRavelinThreadRecord> NewRecord();
    void Add(std::unique_ptr<TRavelinThreadRecord> record);
    void Delete(int index);
    void Clear();

    // These take the lock themselves.
    void RemoveCurrentThread();
    // Deletes every record whose thread no longer runs.
    void RemoveDeadThreads();
    bool IsNotReported() const;
    void SetReported(DWORD threadID, bool value);
    // Only when `handlingOptions` has its first bit set (the bit named
    // handling_options::kHoldMainThread): marks the calling thread reported
    // and answers true when it was not yet; false otherwise.
    bool MarkFirstReport(uint16_t handlingOptions);

private:
    friend class TThreadsListRead;
    friend class TThreadsListWrite;
    mutable SRWLOCK lock_ = SRWLOCK_INIT;
};

// Holds the live list's read lock for its scope.
class TThreadsListRead {
public:
    explicit TThreadsListRead(const TRavelinThreadsList& list) : lock_(list.lock_) { AcquireSRWLockShared(&lock_); }
    ~TThreadsListRead() { ReleaseSRWLockShared(&lock_); }
    TThreadsListRead(const TThreadsListRead&) = delete;
    TThreadsListRead& operator=(const TThreadsListRead&) = delete;

private:
    SRWLOCK& lock_;
};

// Holds the live list's write lock for its scope.
class TThreadsListWrite {
public:
    explicit TThreadsListWrite(TRavelinThreadsList& list) : lock_(list.lock_) { AcquireSRWLockExclusive(&lock_); }
    ~TThreadsListWrite() { ReleaseSRWLockExclusive(&lock_); }
    TThreadsListWrite(const TThreadsListWrite&) = delete;
    TThreadsListWrite& operator=(const TThreadsListWrite&) = delete;

private:
    SRWLOCK& lock_;
};

// A copy of the live list as it stood, private to one report: no lock, and
// its records are its own (their creation stacks shared with the list).
// Made before the report holds any thread, as it allocates.
class TThreadsSnapshot : public TThreadRecords {
public:
    explicit TThreadsSnapshot(const TRavelinThreadsList& source);
};

// A handle of a thread that has not ended.
bool IsThreadRunning(HANDLE handle);

// A handle of this process's thread `threadID` with `access` (and the right
// to query it); none when the thread is gone. A record's own Handle is its
// creator's, which may have been closed when the thread ended: its value may
// by now name another thread.
framework::UniqueKernelHandle OpenOwnThread(DWORD threadID, DWORD access);
// The priority of this process's thread `threadID`; none when it is gone.
std::optional<int> OwnThreadPriority(DWORD threadID);

}  // namespace crashreport
