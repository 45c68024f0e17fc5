/*
 * Keeps the records of the program's threads, guarded by the list's SRW lock, and answers
 * questions about them. The look-ups in TThreadRecords need the caller to hold the fitting guard.
 * RemoveCurrentThread, RemoveDeadThreads, IsNotReported and SetReported take the guard themselves;
 * AddNew, Add, Delete and Clear do not. TThreadsSnapshot copies every record under the read lock,
 * so a report can read the copy without locking. OpenOwnThread and OwnThreadPriority reach a
 * thread by its id rather than by a record's stored handle.
 */
#include "crashreport/manager/EThreadsList.h"

#include "crashreport/core/ECoreOptions.h"

#include <stdexcept>

namespace crashreport {

// Each record is copied, so later changes to the live list do not reach the snapshot. The copy's
// CreationStack shares the same vector through its shared_ptr.
TThreadsSnapshot::TThreadsSnapshot(const TRavelinThreadsList& source) {
    const TThreadsListRead lock(source);
    items_.reserve(static_cast<size_t>(source.Count()));
    for (int i = 0; i < source.Count(); ++i) {
        items_.push_back(std::make_unique<TRavelinThreadRecord>(*source.GetItem(i)));
    }
}

std::unique_ptr<TRavelinThreadRecord> TRavelinThreadsList::NewRecord() {
    return std::make_unique<TRavelinThreadRecord>();
}

TRavelinThreadRecord& TRavelinThreadsList::AddNew() {
    items_.push_back(NewRecord());
    return *items_.back();
}

void TRavelinThreadsList::Add(std::unique_ptr<TRavelinThreadRecord> record) { items_.push_back(std::move(record)); }

// Records are appended at the end, so searching from the end finds the most recently added record
// when two records carry the same id.
int TThreadRecords::IndexOfThreadID(DWORD threadID) const {
    for (int i = Count() - 1; i >= 0; --i) {
        if (items_[i]->ThreadID == threadID) return i;
    }
    return -1;
}

int TThreadRecords::IndexOfHandle(HANDLE handle) const {
    for (int i = Count() - 1; i >= 0; --i) {
        if (items_[i]->Handle == handle) return i;
    }
    return -1;
}

int TThreadRecords::IndexOfKey(uint32_t key) const {
    for (int i = Count() - 1; i >= 0; --i) {
        if (items_[i]->Key == key) return i;
    }
    return -1;
}

// Throws for an index outside 0 to Count() - 1, where the look-ups instead answer -1.
void TRavelinThreadsList::Delete(int index) {
    if (index < 0 || index >= Count()) throw std::out_of_range("TRavelinThreadsList::Delete");
    items_.erase(items_.begin() + index);
}

void TRavelinThreadsList::Clear() { items_.clear(); }

void TRavelinThreadsList::RemoveCurrentThread() {
    // Delete does not lock, so the write lock is taken here around both the look-up and the
    // deletion.
    const TThreadsListWrite lock(*this);
    const int index = IndexOfThreadID(GetCurrentThreadId());
    if (index >= 0) Delete(index);
}

void TRavelinThreadsList::RemoveDeadThreads() {
    const TThreadsListWrite lock(*this);
    // From the last record down, so that a deletion never shifts a record
    // still to be tested.
    for (int i = Count() - 1; i >= 0; --i) {
        if (!IsThreadRunning(items_[i]->Handle)) Delete(i);
    }
}

bool TRavelinThreadsList::IsNotReported() const {
    const TThreadsListRead lock(*this);
    const int index = IndexOfThreadID(GetCurrentThreadId());
    return index >= 0 && !items_[index]->Reported;
}

void TRavelinThreadsList::SetReported(DWORD threadID, bool value) {
    const TThreadsListWrite lock(*this);
    const int index = IndexOfThreadID(threadID);
    if (index >= 0) items_[index]->Reported = value;
}

// With the bit set and the caller's record not yet Reported, this answers true and sets Reported,
// and a second call from that thread answers false. A thread that has no record gets false.
bool TRavelinThreadsList::MarkFirstReport(uint16_t handlingOptions) {
    if (!HasOption(handlingOptions, handling_options::kHoldMainThread) || !IsNotReported()) return false;
    SetReported(GetCurrentThreadId(), true);
    return true;
}

bool IsThreadRunning(HANDLE handle) {
    DWORD flags = 0;
    // GetHandleInformation fails on a closed or invalid handle, so the exit code is only asked of
    // a handle that is still open.
    if (handle == nullptr || !GetHandleInformation(handle, &flags)) return false;
    DWORD exitCode = 0;
    return GetExitCodeThread(handle, &exitCode) && exitCode == STILL_ACTIVE;
}

framework::UniqueKernelHandle OpenOwnThread(DWORD threadID, DWORD access) {
    // THREAD_QUERY_INFORMATION is always added because GetProcessIdOfThread needs it.
    framework::UniqueKernelHandle thread(OpenThread(access | THREAD_QUERY_INFORMATION, FALSE, threadID));
    // A thread of another process may have taken the number of one ended.
    if (thread && GetProcessIdOfThread(thread.get()) != GetCurrentProcessId()) thread.reset();
    return thread;
}

std::optional<int> OwnThreadPriority(DWORD threadID) {
    const framework::UniqueKernelHandle thread = OpenOwnThread(threadID, THREAD_QUERY_INFORMATION);
    if (!thread) return std::nullopt;
    const int priority = GetThreadPriority(thread.get());
    // GetThreadPriority signals failure with THREAD_PRIORITY_ERROR_RETURN, which is not a real
    // priority.
    if (priority == THREAD_PRIORITY_ERROR_RETURN) return std::nullopt;
    return priority;
}

}  // namespace crashreport
