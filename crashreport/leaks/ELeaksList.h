#pragma once

#include "crashreport/leaks/ELeaksBlock.h"

#include <atomic>
#include <cstdint>

namespace crashreport {

// A one-byte lock for the allocated list. Taking it never allocates and
// never waits on a kernel object, so it may be taken inside operator new on
// any thread, before any other start-up code has run. The thread that holds
// it may take it again: the leak report holds it while it allocates and
// frees blocks of its own.
class TSpinLock {
public:
    void Lock();
    void Unlock();

private:
    bool TryLock();
    // The calling thread's id, read from its thread information block
    // (what GetCurrentThreadId returns, without the call).
    static uint32_t CurrentThreadId();
    std::atomic<uint8_t> locked_{0};
    std::atomic<uint32_t> owner_{0};
    uint32_t depth_ = 0;
};

// The doubly linked list of the blocks handed out and not yet given back.
// Every member function but the ones named Locked... takes the lock itself;
// those expect the caller to hold it (TListLock).
class TAllocatedList {
public:
    constexpr TAllocatedList() = default;

    // Sets the header's state and magic word and appends it at the tail;
    // the footer is the caller's to write.
    void Link(TBlockHeader* header);
    // Appends the header at the tail as allocated; its magic words are the
    // caller's to write, before the block is handed out.
    void LockedAppend(TBlockHeader* header);

    enum class TUnlinkResult { NotListed, Unlinked, AlreadyFreed };
    // Takes the block out when it is listed, marking it freed; a block
    // freed before is recognised by its freed magic. `trusted`: the header's
    // magic and the footer's owner are this list's, which a foreign block
    // does not have by chance; any other block is looked for by a walk of
    // the list (a block whose header or footer was overwritten is still
    // found; a foreign block costs a walk, rare while checking is on).
    // `footerIntact`: the footer's magic word was read and is whole. A block
    // unlinked with its header's magic or its footer's damaged is
    // `damaged`. `header` must be readable.
    TUnlinkResult LockedUnlink(TBlockHeader* header, bool trusted, bool footerIntact, bool& damaged);

    uint32_t Count();

    TSpinLock& Lock() { return lock_; }
    TBlockHeader* LockedFirst() const { return first_; }
    void LockedClear() { first_ = last_ = nullptr; }

private:
    bool LockedIsListed(TBlockHeader* header) const;

    TSpinLock lock_;
    TBlockHeader* first_ = nullptr;
    TBlockHeader* last_ = nullptr;
};

// Holds the list's lock for its lifetime.
class TListLock {
public:
    explicit TListLock(TAllocatedList& list) : lock_(list.Lock()) { lock_.Lock(); }
    ~TListLock() { lock_.Unlock(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;

private:
    TSpinLock& lock_;
};

}  // namespace crashreport
