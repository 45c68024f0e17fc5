#include "crashreport/leaks/ELeaks.h"

#include "crashreport/core/ECoreSystem.h"
#include "crashreport/leaks/ELeaksBlockCache.h"
#include "crashreport/leaks/ELeaksList.h"
#include "crashreport/leaks/ELeaksOptions.h"
#include "crashreport/leaks/ELeaksReport.h"
#include "crashreport/leaks/ELeaksText.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace crashreport {

namespace leaks_detail {
constinit std::atomic<bool> tracking{false};
constinit std::atomic<bool> everTracked{false};
}  // namespace leaks_detail

namespace {

using leaks_detail::everTracked;
using leaks_detail::tracking;

// Constant-initialised: operator new may run before any constructor.
constinit TAllocatedList allocatedList;
constinit TBlockCache blockCache;
constinit std::atomic<bool> active{false};
constinit uint8_t leakOptions = 0;
constinit TLeakCallbacks callbacks = TextLeakCallbacks();

// The allocating thread's stack from the return address above
// `callerFrame` upwards, and the return addresses of its frame chain. Both
// stay within the thread's stack, so a frame pointer that holds anything else
// ends the walk instead of faulting.
void CaptureStacks(TBlockHeader* header, const void* callerFrame) {
    uintptr_t top;
    // NT_TIB::StackBase of the current thread, read straight from its TEB.
    asm("movl %%fs:4, %0" : "=r"(top));
    const uintptr_t bottom = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t frame = reinterpret_cast<uintptr_t>(callerFrame);
    size_t copied = 0;
    int framed = 0;
    if (frame >= bottom && frame < top && frame % 4 == 0) {
        const uintptr_t start = frame + 4;
        copied = std::min<size_t>(kBlockStackDepth, (top - start) / 4);
        // Word by word, here and in the zero fill below: a string move or a
        // call into the header, which the packed layout leaves unaligned,
        // costs more than the 35 moves.
        const auto* stack = reinterpret_cast<const uint32_t*>(start);
#pragma GCC unroll 35
        for (size_t i = 0; i < kBlockStackDepth; ++i) {
            if (i < copied) std::memcpy(&header->RawStack[i], &stack[i], sizeof(uint32_t));
        }

        // Code built without frame pointers leaves anything in EBP: every
        // link must point further up the same stack.
        uintptr_t at = frame;
        for (; framed < kBlockStackDepth && at >= bottom && at < top && top - at >= 8 && at % 4 == 0; ++framed) {
            const auto* words = reinterpret_cast<const uintptr_t*>(at);
            if (words[1] == 0) break;
            header->FrameStack[framed] = words[1];
            if (words[0] <= at) {
                ++framed;
                break;
            }
            at = words[0];
        }
    }
    constexpr uint32_t zero = 0;
#pragma GCC unroll 35
    for (size_t i = 0; i < kBlockStackDepth; ++i) {
        if (i >= copied) std::memcpy(&header->RawStack[i], &zero, sizeof zero);
        if (static_cast<int>(i) >= framed) std::memcpy(&header->FrameStack[i], &zero, sizeof zero);
    }
}

// Fills the header of a block about to be listed, the magic words last.
void Register(TBlockHeader* header, size_t size, const void* callerFrame) {
    header->Kind = TBlockKind::Data;
    header->Size = static_cast<uint32_t>(size);
    std::fill(std::begin(header->Unused), std::end(header->Unused), uint8_t{0});
    CaptureStacks(header, callerFrame);
    header->Magic = kBlockMagic;
    std::memcpy(FooterOf(header), &kBlockMagic, sizeof kBlockMagic);
}

// A kept block of the size's class, else a new one from the heap.
TBlockHeader* NewBlock(size_t size) {
    TBlockHeader* header;
    {
        const TListLock lock(allocatedList);
        header = blockCache.LockedTake(size);
    }
    return header ? header : static_cast<TBlockHeader*>(std::malloc(LeakBlockBytes(size)));
}

bool TooLarge(size_t size) { return size > UINT32_MAX - BlockOverhead; }

enum class TFreeError { None, Overrun, MultiFree };
struct TUnregistered {
    bool ours;
    TFreeError error;
};

constexpr uintptr_t kPageSize = 4096;

// Whether the `size` bytes at `at` can be read, given that the byte at
// `known` can: a range within the known byte's page needs no system call.
bool ReadableNear(const void* at, uint32_t size, const void* known) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t page = reinterpret_cast<uintptr_t>(known) & ~(kPageSize - 1);
    if (start >= page && start + size >= start && start + size <= page + kPageSize) return true;
    return IsValidBlockAddr(at, size);
}

// Takes a block out of the list when it is one of ours. Nothing in front of
// the block is read before it has been found readable: a foreign pointer may
// have anything, or nothing, there. The block's own first byte is taken as
// readable, as the heap behind us takes it. With `keep`, a block given back
// undamaged while checking is on goes into the cache under the same lock;
// `toHeap` is then what must go back to the heap.
TUnregistered Unregister(void* block, bool keep, TBlockHeader*& toHeap) {
    toHeap = nullptr;
    if (!everTracked.load(std::memory_order_relaxed)) return {false, TFreeError::None};
    if (!block || reinterpret_cast<uintptr_t>(block) < BlockOverHead) return {false, TFreeError::None};
    TBlockHeader* header = HeaderOf(block);
    if (!ReadableNear(header, BlockOverHead, block)) return {false, TFreeError::None};
    // Only a listed block's size says where its footer is.
    const bool footerReadable =
        header->Magic == kBlockMagic && ReadableNear(FooterOf(header), sizeof kBlockMagic, block);
    bool damaged = false;
    const TListLock lock(allocatedList);
    switch (allocatedList.LockedUnlink(header, footerReadable, damaged)) {
    case TAllocatedList::TUnlinkResult::NotListed:
        return {false, TFreeError::None};
    case TAllocatedList::TUnlinkResult::AlreadyFreed:
        return {true, TFreeError::MultiFree};
    case TAllocatedList::TUnlinkResult::Unlinked:
        break;
    }
    // A damaged header's size may be wrong, so such a block goes straight
    // to the heap, as every block does once checking has ended.
    if (keep) toHeap = !damaged && tracking.load(std::memory_order_relaxed) ? blockCache.LockedGive(header) : header;
    return {true, damaged ? TFreeError::Overrun : TFreeError::None};
}

void ReportFreeError(TFreeError error, void* block, const void* callerFrame) {
    if (error == TFreeError::None || !(leakOptions & loCatchLeaksExceptions)) return;
    auto report = error == TFreeError::Overrun ? callbacks.Overrun : callbacks.MultiFree;
    if (report) report(block, callerFrame);
}

}  // namespace

void SetLeakCallbacks(const TLeakCallbacks& newCallbacks) { callbacks = newCallbacks; }

void* LeakGetMem(size_t size, const void* callerFrame) {
    if (!tracking.load(std::memory_order_relaxed)) return std::malloc(size);
    if (TooLarge(size)) return nullptr;
    TBlockHeader* header = NewBlock(size);
    if (!header) return nullptr;
    // Listed only with its whole header: the leak report may read it then.
    Register(header, size, callerFrame);
    {
        const TListLock lock(allocatedList);
        allocatedList.LockedAppend(header);
    }
    return UserOf(header);
}

void LeakFreeMem(void* block, const void* callerFrame) {
    if (!block) return;
    TBlockHeader* toHeap;
    const TUnregistered result = Unregister(block, true, toHeap);
    ReportFreeError(result.error, block, callerFrame);
    // A block freed before went back then; it must not go twice.
    if (!result.ours) std::free(block);
    else if (toHeap) std::free(toHeap);
}

void* LeakReallocMem(void* block, size_t size, const void* callerFrame) {
    if (!block) return LeakGetMem(size, callerFrame);
    TBlockHeader* toHeap;
    const TUnregistered result = Unregister(block, false, toHeap);
    ReportFreeError(result.error, block, callerFrame);
    if (!result.ours) return std::realloc(block, size);
    if (result.error == TFreeError::MultiFree) return nullptr;

    TBlockHeader* header = HeaderOf(block);
    if (!tracking.load(std::memory_order_relaxed)) {
        // Checking has ended: the block continues as a plain one.
        void* plain = std::malloc(size);
        if (plain) {
            std::memcpy(plain, block, std::min<size_t>(size, header->Size));
            std::free(header);
        } else {
            allocatedList.Link(header);
        }
        return plain;
    }
    auto* moved = TooLarge(size) ? nullptr : static_cast<TBlockHeader*>(std::realloc(header, LeakBlockBytes(size)));
    if (!moved) {
        // The old block stays valid and stays listed, as realloc promises.
        allocatedList.Link(header);
        return nullptr;
    }
    Register(moved, size, callerFrame);
    allocatedList.Link(moved);
    return UserOf(moved);
}

void StartLeakChecking(uint8_t options) {
    leakOptions = options;
    active = true;
    everTracked = true;
    tracking = true;
}

void StopLeakChecking() {
    if (!active.exchange(false)) return;
    tracking = false;
    {
        const TListLock lock(allocatedList);
        blockCache.LockedDrain();
    }
    ReportLeaks(allocatedList, leakOptions, callbacks);
    if (callbacks.AfterShutdown) callbacks.AfterShutdown();
}

bool LeakCheckingActive() { return active; }

uint32_t AllocatedBlockCount() { return allocatedList.Count(); }

void InitializeELeaks() {
    if (IsIDEFileName(framework::WideToCp936(framework::ModuleFileName()))) return;
    const HMODULE self = ThisModule();
    const uint8_t options = ReadLeakOptions(self);
    if (options & loCatchLeaks) StartLeakChecking(options);
}

void FinalizeELeaks() { StopLeakChecking(); }

}  // namespace crashreport
