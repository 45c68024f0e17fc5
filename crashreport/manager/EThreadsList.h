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
// lock; a snapshot copy is private to one report and owns nothing.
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

class TRavelinThreadsList {
public:
    // A live list with its own lock.
    TRavelinThreadsList();
    // A snapshot of `source`, taken under its read lock; the copy has no lock.
    explicit TRavelinThreadsList(TRavelinThreadsList& source);
    ~TRavelinThreadsList();
    TRavelinThreadsList(const TRavelinThreadsList&) = delete;
    TRavelinThreadsList& operator=(const TRavelinThreadsList&) = delete;

    bool IsCopy() const { return isCopy_; }

    // The lock; a copy has none and these do nothing there.
    void BeginRead();
    void EndRead();
    void BeginWrite();
    void EndWrite();

    // The caller holds the lock that fits what it does.
    int Count() const { return static_cast<int>(items_.size()); }
    TRavelinThreadRecord* GetItem(int index) const { return items_.at(index).get(); }
    // A new record (zeros, Start unset): appended by AddNew, or kept by the
    // caller (NewRecord) until it is added.
    TRavelinThreadRecord& AddNew();
    static std::unique_ptr<TRavelinThreadRecord> NewRecord();
    void Add(std::unique_ptr<TRavelinThreadRecord> record);
    // Searched from the last record down; -1 when absent.
    int IndexOfThreadID(DWORD threadID) const;
    int IndexOfHandle(HANDLE handle) const;
    int IndexOfKey(uint32_t key) const;
    void Delete(int index);
    void Clear();

    // These take the lock themselves.
    void RemoveCurrentThread();
    // Deletes every record whose thread no longer runs.
    void RemoveDeadThreads();
    bool IsNotReported();
    void SetReported(DWORD threadID, bool value);
    // With handling_options::kHoldMainThread in `handlingOptions` (report
    // only a thread's first exception): marks the calling thread reported and answers true when it
    // was not yet; false otherwise.
    bool MarkFirstReport(uint16_t handlingOptions);

private:
    std::vector<std::unique_ptr<TRavelinThreadRecord>> items_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    bool isCopy_ = false;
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
