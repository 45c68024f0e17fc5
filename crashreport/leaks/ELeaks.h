#pragma once

#include "crashreport/leaks/ELeaksBlock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

// The leak-checking memory manager. While checking is on, every block that
// the program's operator new hands out carries a header that lists it and
// records who allocated it, and a footer; at process end the blocks never
// given back are grouped by where they were allocated and reported, and a
// write past a block or a second free is noticed when the block is given
// back. Blocks that are not the manager's (allocated before it started, or
// by other code) go to the C run time's heap unchanged.
namespace crashreport {

// How the manager reports. Each slot may be empty. Overrun and MultiFree run
// inside operator delete: they must not throw. `freeingFrame` is the frame
// of the routine that freed the block (operator delete), null when unknown.
struct TLeakCallbacks {
    void (*Overrun)(void* block, const void* freeingFrame) = nullptr;
    void (*MultiFree)(void* block, const void* freeingFrame) = nullptr;
    void (*AfterShutdown)() = nullptr;
    void (*ReportBegin)() = nullptr;
    // One group of leaked blocks: "Data" or the object's type name, the
    // summed size, the number of blocks and the allocation's call sites
    // (addresses of call instructions, innermost first, zero-filled).
    void (*AddLeak)(const char* className, uint32_t size, uint32_t count,
                    std::span<const uint32_t, kBlockStackDepth> callStack) = nullptr;
    void (*ReportEnd)() = nullptr;
};

void SetLeakCallbacks(const TLeakCallbacks& callbacks);

namespace leaks_detail {
extern std::atomic<bool> tracking;
extern std::atomic<bool> everTracked;
}  // namespace leaks_detail

// Checking is on: new blocks are the manager's. Inline, for the operators
// ask on every call and must cost nothing while checking is off.
inline bool LeakTracking() { return leaks_detail::tracking.load(std::memory_order_relaxed); }
// Checking has been on at some time; until then no block can be the
// manager's and a free goes straight to the heap.
inline bool LeakEverTracked() { return leaks_detail::everTracked.load(std::memory_order_relaxed); }

// The manager's three operations. `callerFrame` is the frame of the
// entry point (operator new or delete): the return address above it is
// where the allocation or free was made.
void* LeakGetMem(size_t size, const void* callerFrame);
void LeakFreeMem(void* block, const void* callerFrame = nullptr);
void* LeakReallocMem(void* block, size_t size, const void* callerFrame);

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
