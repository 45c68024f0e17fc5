#pragma once

#include "crashreport/leaks/ELeaksBlock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The leak-checking memory manager. While checking is on, every block that
// the program's operator new and C heap routines (malloc, calloc, realloc,
// strdup, _aligned_malloc...) hand out carries a header that lists it and
// records who allocated it, and a footer; at process end the blocks never
// given back are grouped by where they were allocated and reported, and a
// write past a block, a second free or a free by a routine of another family
// (free of a new block, delete of a malloc block) is noticed when the block
// is given back.
//
// The manager's blocks come from a heap of its own. It never hands a block
// to the run time's heap nor takes one from it: a block that is not its own
// (allocated before checking started, while it was off, or by other code) is
// answered "not mine", and the entry point gives it to the run time's
// routine (ELeaksOperators.cpp, ELeaksCHeap.cpp). That keeps the manager
// free of the run time's allocation routines, which the entry points
// replace.
namespace crashreport {

// How the manager reports. Each slot may be empty. Overrun, MultiFree and
// MismatchedFree run inside a free: they must not throw. `freeingFrame` is
// the frame of the entry point that freed the block, null when unknown.
struct TLeakCallbacks {
    void (*Overrun)(void* block, const void* freeingFrame) = nullptr;
    void (*MultiFree)(void* block, const void* freeingFrame) = nullptr;
    // Given back by a routine of another family than the one that handed
    // it out; the block is given back correctly all the same.
    void (*MismatchedFree)(void* block, const void* freeingFrame) = nullptr;
    void (*AfterShutdown)() = nullptr;
    void (*ReportBegin)() = nullptr;
    // One group of leaked blocks: "Data" or the object's type name, the
    // routine that allocated them, the summed size, the number of blocks and
    // the allocation's call sites (addresses of call instructions, innermost
    // first, zero-filled).
    void (*AddLeak)(const char* className, const char* allocator, uint32_t size, uint32_t count,
                    std::span<const uint32_t, kBlockStackDepth> callStack) = nullptr;
    void (*ReportEnd)() = nullptr;
};

void SetLeakCallbacks(const TLeakCallbacks& callbacks);

namespace leaks_detail {
extern std::atomic<bool> tracking;
extern std::atomic<bool> everTracked;
}  // namespace leaks_detail

// Checking is on: new blocks are the manager's. Inline, for the entry points
// ask on every call and must cost nothing while checking is off.
inline bool LeakTracking() { return leaks_detail::tracking.load(std::memory_order_relaxed); }
// Checking has been on at some time; until then no block can be the
// manager's and a free goes straight to the run time.
inline bool LeakEverTracked() { return leaks_detail::everTracked.load(std::memory_order_relaxed); }

// Whether the word in front of `block` is a magic word of the manager's
// blocks: the cheap test by which an entry point, while its own checking has
// never been on, still finds a block another module's checker handed out.
inline bool LeakMagicBefore(const void* block) {
    uint32_t word;
    __builtin_memcpy(&word, static_cast<const uint8_t*>(block) - sizeof word, sizeof word);
    return word == kBlockMagic || word == kFreedBlockMagic;
}
// Whether a block given back may be the manager's (or another module's
// checker's): only then is the manager asked.
inline bool LeakMayOwn(const void* block) { return block && (LeakEverTracked() || LeakMagicBefore(block)); }

// A new block of the manager's, listed; only while checking is on. Null when
// memory is exhausted or the size cannot be met. `callerFrame` is the frame
// of the entry point: the return address above it is where the allocation
// was made. `alignment` (a power of two) above 8 makes an over-aligned block.
void* LeakGetMem(size_t size, TBlockAllocator allocator, const void* callerFrame, size_t alignment = 0);

// Gives back a block handed out as a member of `family`. False when the
// block is not the manager's: the caller gives it to the run time. A
// second free, an overrun and a wrong family are reported; a block freed
// before never reaches the heap again.
bool LeakFreeMem(void* block, TBlockFamily family, const void* callerFrame);

struct TLeakRealloc {
    bool Ours = false;  // false: the block is not the manager's; the caller reallocates it
    void* Block = nullptr;  // the block of the new size; null when that failed (the old one stays)
};
// Reallocates a block of the manager's to `size` bytes, aligned as
// `alignment` asks (0: as malloc aligns), as `allocator`'s block from then
// on; the bytes up to the smaller size stay. A block freed before gives a
// null block (reported as a second free). A block of the manager's stays its
// own, also once checking has ended.
TLeakRealloc LeakReallocMem(void* block, size_t size, TBlockFamily family, TBlockAllocator allocator,
                            const void* callerFrame, size_t alignment = 0);

// The size the caller asked for of a block of the manager's; nothing for
// any other block.
std::optional<size_t> LeakBlockSize(const void* block);

// Checking on with the given leak options (TLeakOption). The start-up body
// does this when the module's RVDATA header asks for it; tests call it.
void StartLeakChecking(uint8_t options);
// Checking off, the leak report, the after-shutdown callback. Blocks still
// listed stay the manager's: freeing them later gives them back correctly.
void StopLeakChecking();
bool LeakCheckingActive();
// The blocks listed at this moment.
uint32_t AllocatedBlockCount();

// The unit's start-up and shutdown bodies.
void InitializeELeaks();
void FinalizeELeaks();

}  // namespace crashreport
