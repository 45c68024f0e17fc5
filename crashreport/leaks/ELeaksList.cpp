#include "crashreport/leaks/ELeaksList.h"

#include <windows.h>

namespace crashreport {

bool TSpinLock::TryLock() {
    uint8_t expected = 0;
    return locked_.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

uint32_t TSpinLock::CurrentThreadId() {
    uint32_t id;
    // TEB::ClientId.UniqueThread.
    asm("movl %%fs:0x24, %0" : "=r"(id));
    return id;
}

// The lock is held for a few instructions: a short spin usually gets it
// without a system call. A holder that lost its time slice is waited for by
// yielding, and a long wait sleeps.
void TSpinLock::Lock() {
    const uint32_t self = CurrentThreadId();
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++depth_;
        return;
    }
    [this] {
        for (int i = 0; i < 100; ++i) {
            if (TryLock()) return;
            __builtin_ia32_pause();
        }
        for (int i = 0; i < 10; ++i) {
            Sleep(0);
            if (TryLock()) return;
        }
        while (!TryLock()) Sleep(10);
    }();
    owner_.store(self, std::memory_order_relaxed);
    depth_ = 1;
}

void TSpinLock::Unlock() {
    if (--depth_ > 0) return;
    owner_.store(0, std::memory_order_relaxed);
    locked_.store(0, std::memory_order_release);
}

void TAllocatedList::Link(TBlockHeader* header) {
    header->Magic = kBlockMagic;
    lock_.Lock();
    LockedAppend(header);
    lock_.Unlock();
}

void TAllocatedList::LockedAppend(TBlockHeader* header) {
    header->Next = nullptr;
    header->State = TBlockState::Allocated;
    header->Prev = last_;
    if (last_) last_->Next = header;
    else first_ = header;
    last_ = header;
}

// Only a walk of the list proves membership: a header whose neighbours link
// back to it is no proof, since a free entry of the heap's own doubly linked
// lists looks just like that.
bool TAllocatedList::LockedIsListed(TBlockHeader* header) const {
    for (TBlockHeader* at = first_; at; at = at->Next) {
        if (at == header) return true;
    }
    return false;
}

TAllocatedList::TUnlinkResult TAllocatedList::LockedUnlink(TBlockHeader* header, bool trusted, bool footerIntact,
                                                           bool& damaged) {
    const uint32_t magic = header->Magic;
    if (magic == kFreedBlockMagic) return TUnlinkResult::AlreadyFreed;
    if (!trusted && !LockedIsListed(header)) return TUnlinkResult::NotListed;
    damaged = magic != kBlockMagic || !footerIntact;

    if (header->Prev) header->Prev->Next = header->Next;
    else first_ = header->Next;
    if (header->Next) header->Next->Prev = header->Prev;
    else last_ = header->Prev;
    header->State = TBlockState::Freed;
    header->Magic = kFreedBlockMagic;
    return TUnlinkResult::Unlinked;
}

uint32_t TAllocatedList::Count() {
    lock_.Lock();
    uint32_t count = 0;
    for (TBlockHeader* at = first_; at; at = at->Next) ++count;
    lock_.Unlock();
    return count;
}

}  // namespace crashreport
