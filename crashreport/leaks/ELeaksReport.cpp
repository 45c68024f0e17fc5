#include "crashreport/leaks/ELeaksReport.h"

#include "crashreport/leaks/ELeaksCallSites.h"
#include "crashreport/leaks/ELeaksOptions.h"
#include "crashreport/leaks/ELeaksPageCache.h"
#include "crashreport/leaks/ELeaksText.h"
#include "crashreport/leaks/ELeaksTypeName.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

constexpr size_t kMaxReportedBlocks = 1025;

// A listed block as the report sees it; the report works on these copies,
// so that the headers of blocks the program may still free stay intact.
struct TLeak {
    TBlockHeader* header;
    std::string className;  // "" for data
    TBlockAllocator allocator;
    uint32_t size;
    uint32_t count = 1;
    bool setAside = false;
    uint32_t rawStack[kBlockStackDepth];
    uint32_t frameStack[kBlockStackDepth];
};

using TLeaks = std::vector<TLeak>;

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

void CollectLeaks(TAllocatedList& list, TReadableTest& memory, TLeaks& leaks) {
    for (TBlockHeader* at = list.LockedFirst(); at && leaks.size() < kMaxReportedBlocks; at = at->Next) {
        if (!memory.IsReadable(Address(at), BlockOverHead)) break;
        TLeak& leak = leaks.emplace_back(TLeak{at, {}, at->Allocator, at->Size, 1, false, {}, {}});
        std::memcpy(leak.rawStack, at->RawStack, sizeof leak.rawStack);
        std::memcpy(leak.frameStack, at->FrameStack, sizeof leak.frameStack);
    }
}

void IdentifyObjects(TLeaks& leaks, TReadableTest& memory) {
    for (TLeak& leak : leaks) leak.className = PolymorphicTypeName(UserOf(leak.header), leak.size, memory);
}

void PurgeCallStacks(TLeaks& leaks, TReadableTest& memory) {
    for (TLeak& leak : leaks) {
        KeepCallSites(leak.frameStack, memory);
        if (KeepCallSites(leak.rawStack, memory) == 0) {
            std::copy(std::begin(leak.frameStack), std::end(leak.frameStack), leak.rawStack);
        }
    }
}

void CountAllLeaks(TLeaks& leaks) {
    for (size_t i = 0; i < leaks.size(); ++i) {
        TLeak& group = leaks[i];
        if (group.setAside) continue;
        const uint32_t blockSize = group.size;
        for (size_t j = i + 1; j < leaks.size(); ++j) {
            TLeak& other = leaks[j];
            // One call site makes one routine's blocks, unless it calls through a pointer.
            if (other.setAside || other.rawStack[0] != group.rawStack[0] || other.size != blockSize ||
                other.allocator != group.allocator) {
                continue;
            }
            other.setAside = true;
            group.size += other.size;
            ++group.count;
        }
    }
}

// Whether `stack` holds `first` followed by `second` at a position from the
// second to the 34th.
bool HoldsCallPair(const uint32_t (&stack)[kBlockStackDepth], uint32_t first, uint32_t second) {
    for (int i = 1; i + 1 < kBlockStackDepth; ++i) {
        if (stack[i] == first && stack[i + 1] == second) return true;
    }
    return false;
}

bool IsSonOf(const TLeak& son, const TLeak& parent) {
    if (parent.rawStack[0] && HoldsCallPair(son.rawStack, parent.rawStack[0], parent.rawStack[1])) return true;
    return parent.rawStack[0] == parent.frameStack[0] && parent.frameStack[0] &&
           HoldsCallPair(son.frameStack, parent.frameStack[0], parent.frameStack[1]);
}

// Absorbs every later block allocated beneath `parent`; a son takes its own
// sons first. Returns the size absorbed.
uint32_t AbsorbSons(TLeaks& leaks, size_t parent, int depth) {
    uint32_t absorbed = 0;
    for (size_t j = parent + 1; j < leaks.size(); ++j) {
        if (leaks[j].setAside || !IsSonOf(leaks[j], leaks[parent])) continue;
        leaks[j].setAside = true;
        // The depth bound keeps a pathological chain of sons off the stack.
        if (depth < 64) leaks[j].size += AbsorbSons(leaks, j, depth + 1);
        absorbed += leaks[j].size;
    }
    return absorbed;
}

void RemoveLeaksSons(TLeaks& leaks) {
    for (size_t i = 0; i < leaks.size(); ++i) {
        if (!leaks[i].setAside && !leaks[i].className.empty()) leaks[i].size += AbsorbSons(leaks, i, 0);
    }
}

void HandleAnyLeak(const TLeaks& leaks, const TLeakCallbacks& callbacks) {
    bool begun = false;
    for (const TLeak& leak : leaks) {
        if (leak.setAside || leak.rawStack[0] == 0) continue;
        if (!begun && callbacks.ReportBegin) callbacks.ReportBegin();
        begun = true;
        if (callbacks.AddLeak) {
            callbacks.AddLeak(leak.className.empty() ? "Data" : leak.className.c_str(), AllocatorName(leak.allocator),
                              leak.size, leak.count, std::span<const uint32_t, kBlockStackDepth>(leak.rawStack));
        }
    }
    if (begun && callbacks.ReportEnd) callbacks.ReportEnd();
}

void FreeAllLeaks(TAllocatedList& list, void (*release)(TBlockHeader* header)) {
    for (TBlockHeader* at = list.LockedFirst(); at;) {
        TBlockHeader* next = at->Next;
        // A later free of the block is then a second free, not a live one.
        at->State = TBlockState::Freed;
        at->Magic = kFreedBlockMagic;
        release(at);
        at = next;
    }
    list.LockedClear();
}

void ShowStepFailure(const char* step) {
    const std::string text = std::string("Error in ELeaks \"") + step + "\" section.";
    WriteLeakText(text + "\r\n");
    MessageBoxA(nullptr, text.c_str(), "Error",
                MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST | MB_SERVICE_NOTIFICATION);
}

// Runs one named step; false (after the message) when it failed.
template <typename Step>
bool RunStep(const char* name, Step step) {
    try {
        step();
        return true;
    } catch (...) {
        ShowStepFailure(name);
        return false;
    }
}

}  // namespace

void ReportLeaks(TAllocatedList& list, uint8_t options, const TLeakCallbacks& callbacks,
                 void (*release)(TBlockHeader* header)) {
    std::unique_ptr<TPageCache> cache;
    if (!RunStep("Initialize the Memory Pages Cache", [&] { cache = std::make_unique<TPageCache>(); })) return;
    TLeaks leaks;
    bool ok = true;
    bool anyListed = false;
    // The list is held only while it is read; the callbacks allocate and
    // free, and a free may need the lock.
    list.Lock().Lock();
    anyListed = list.LockedFirst() != nullptr;
    if (anyListed && cache->IsReadable(Address(list.LockedFirst()), BlockOverHead)) {
        ok = RunStep("RemoveExtraLeaks", [&] { CollectLeaks(list, *cache, leaks); }) &&
             RunStep("IdentifyObjects", [&] { IdentifyObjects(leaks, *cache); }) &&
             RunStep("PurgeCallStacks", [&] { PurgeCallStacks(leaks, *cache); });
    } else if (anyListed && IsDebuggerPresent()) {
        MessageBoxA(nullptr, "Memory leaks exist but cannot be shown: another memory manager has already freed them.",
                    "Error", MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST | MB_SERVICE_NOTIFICATION);
    }
    list.Lock().Unlock();
    ok = ok && RunStep("CountAllLeaks", [&] { CountAllLeaks(leaks); }) &&
         (!(options & loGroupsSonLeaks) || RunStep("RemoveLeaksSons", [&] { RemoveLeaksSons(leaks); })) &&
         RunStep("HandleAnyLeak", [&] { HandleAnyLeak(leaks, callbacks); });
    if (ok && (options & loFreeAllLeaks)) {
        list.Lock().Lock();
        RunStep("FreeAllLeaks", [&] { FreeAllLeaks(list, release); });
        list.Lock().Unlock();
    }
}

}  // namespace crashreport
