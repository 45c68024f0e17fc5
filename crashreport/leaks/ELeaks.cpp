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
#include <bit>
#include <cstring>
#include <optional>

namespace crashreport {

namespace leaks_detail {
constinit std::atomic<bool> tracking{false};
constinit std::atomic<bool> everTracked{false};
}  // namespace leaks_detail

namespace {

using leaks_detail::everTracked;
using leaks_detail::tracking;

// The checker of one module, as the footer of each of its blocks names it:
// a block given back through another module's entry points is handed to the
// checker that owns it. Both modules are built from this code.
struct TLeakOwner {
    uint32_t Magic;
    bool (*Free)(void* block, TBlockFamily family, const void* callerFrame);
    TLeakRealloc (*Realloc)(void* block, size_t size, TBlockFamily family, TBlockAllocator allocator,
                            const void* callerFrame, size_t alignment);
    std::optional<size_t> (*Size)(const void* block);
};
constexpr uint32_t kOwnerMagic = 0x4B41454C;  // "LEAK"
extern const TLeakOwner thisOwner;

// Constant-initialised: an allocation may come before any constructor.
constinit TAllocatedList allocatedList;
constinit TBlockCache blockCache;
constinit std::atomic<HANDLE> checkerHeap{nullptr};
constinit std::atomic<bool> active{false};
constinit uint8_t leakOptions = 0;
constinit TLeakCallbacks callbacks = TextLeakCallbacks();

constexpr size_t kHeapAlignment = 8;

HANDLE Heap() { return checkerHeap.load(std::memory_order_relaxed); }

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

void WriteFooter(TBlockHeader* header) {
    const TLeakOwner* owner = &thisOwner;
    std::memcpy(FooterOf(header), &kBlockMagic, sizeof kBlockMagic);
    std::memcpy(FooterOf(header) + sizeof kBlockMagic, &owner, sizeof owner);
}

// Fills the header of a block about to be listed, the magic words last.
void Register(TBlockHeader* header, size_t size, TBlockAllocator allocator, const void* callerFrame) {
    header->Kind = TBlockKind::Data;
    header->Size = static_cast<uint32_t>(size);
    header->Allocator = allocator;
    CaptureStacks(header, callerFrame);
    header->Magic = kBlockMagic;
    WriteFooter(header);
}

void ListBlock(TBlockHeader* header) {
    WriteFooter(header);
    allocatedList.Link(header);
}

bool TooLarge(size_t size, size_t alignment) { return size > UINT32_MAX - BlockOverhead - alignment; }

// A block for `size` caller's bytes with its header placed so that the
// caller's bytes start at a multiple of `alignment`: a kept block of the
// size's class when it needs no more than the heap's alignment, else a new
// one from the checker's heap. Nothing is listed yet.
TBlockHeader* NewBlock(size_t size, size_t alignment) {
    if (alignment <= kHeapAlignment) {
        TBlockHeader* header;
        {
            const TListLock lock(allocatedList);
            header = blockCache.LockedTake(size);
        }
        if (!header) header = static_cast<TBlockHeader*>(HeapAlloc(Heap(), 0, LeakBlockBytes(size)));
        if (header) {
            header->AlignmentShift = 0;
            header->AlignmentPad = 0;
        }
        return header;
    }
    // The heap aligns to 8, and so does the header's size: the pad is below
    // the alignment.
    auto* raw = static_cast<uint8_t*>(HeapAlloc(Heap(), 0, size + BlockOverhead + alignment - kHeapAlignment));
    if (!raw) return nullptr;
    const uintptr_t user = (reinterpret_cast<uintptr_t>(raw) + BlockOverHead + alignment - 1) & ~(alignment - 1);
    auto* header = reinterpret_cast<TBlockHeader*>(user - BlockOverHead);
    header->AlignmentShift = static_cast<uint8_t>(std::countr_zero(alignment));
    header->AlignmentPad = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(header) - raw);
    return header;
}

// Whether the header's alignment fields can be true; a write before the
// block may have damaged them.
bool LayoutIntact(const TBlockHeader* header) {
    if (header->AlignmentShift == 0) return header->AlignmentPad == 0;
    return header->AlignmentShift < 32 && header->AlignmentPad < (uint32_t{1} << header->AlignmentShift);
}

// A block whose start cannot be told is kept rather than handing the heap
// a pointer it never gave.
void FreeRaw(TBlockHeader* header) {
    if (LayoutIntact(header)) HeapFree(Heap(), 0, RawBlockOf(header));
}

void* ListedBlock(size_t size, TBlockAllocator allocator, const void* callerFrame, size_t alignment) {
    if (!Heap() || TooLarge(size, alignment)) return nullptr;
    TBlockHeader* header = NewBlock(size, alignment);
    if (!header) return nullptr;
    // Listed only with its whole header: the leak report may read it then.
    Register(header, size, allocator, callerFrame);
    {
        const TListLock lock(allocatedList);
        allocatedList.LockedAppend(header);
    }
    return UserOf(header);
}

constexpr uintptr_t kPageSize = 4096;

// Whether the `size` bytes at `at` can be read, given that the byte at
// `known` can: a range within the known byte's page needs no system call.
bool ReadableNear(const void* at, uint32_t size, const void* known) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t page = reinterpret_cast<uintptr_t>(known) & ~(kPageSize - 1);
    if (start >= page && start + size >= start && start + size <= page + kPageSize) return true;
    return IsValidBlockAddr(at, size);
}

// The header in front of `block`, when it can be read at all. Nothing in
// front of the block is read before it has been found readable: a foreign
// pointer may have anything, or nothing, there. The block's own first byte
// is taken as readable, as the heap behind us takes it.
TBlockHeader* ReadableHeader(const void* block) {
    if (!block || reinterpret_cast<uintptr_t>(block) < BlockOverHead) return nullptr;
    TBlockHeader* header = HeaderOf(const_cast<void*>(block));
    return ReadableNear(header, BlockOverHead, block) ? header : nullptr;
}

// The checker of another module that owns the block, when its footer names
// one; nullptr for this checker's blocks, damaged footers and foreign
// blocks alike.
const TLeakOwner* OtherOwner(TBlockHeader* header, const void* block) {
    if (header->Magic != kBlockMagic && header->Magic != kFreedBlockMagic) return nullptr;
    const uint8_t* footer = FooterOf(header);
    if (!ReadableNear(footer, BlockOverFoot, block)) return nullptr;
    const TLeakOwner* owner;
    std::memcpy(&owner, footer + sizeof kBlockMagic, sizeof owner);
    if (owner == &thisOwner || !IsValidBlockAddr(owner, sizeof *owner) || owner->Magic != kOwnerMagic) return nullptr;
    return owner;
}

enum class TFreeError { None, Overrun, MultiFree };
struct TUnregistered {
    bool ours = false;
    TFreeError error = TFreeError::None;
    bool mismatched = false;
};

// Takes a block out of the list when it is one of ours. With `keep`, a
// block given back undamaged while checking is on goes into the cache under
// the same lock; `toHeap` is then what must go back to the heap.
TUnregistered Unregister(TBlockHeader* header, const void* block, TBlockFamily family, bool keep,
                         TBlockHeader*& toHeap) {
    toHeap = nullptr;
    // Only a listed block's size says where its footer is.
    uint32_t footer[2] = {0, 0};
    if (header->Magic == kBlockMagic && ReadableNear(FooterOf(header), BlockOverFoot, block)) {
        std::memcpy(footer, FooterOf(header), sizeof footer);
    }
    const bool trusted = header->Magic == kBlockMagic && footer[1] == reinterpret_cast<uintptr_t>(&thisOwner);
    bool damaged = false;
    const TListLock lock(allocatedList);
    switch (allocatedList.LockedUnlink(header, trusted, footer[0] == kBlockMagic, damaged)) {
    case TAllocatedList::TUnlinkResult::NotListed:
        return {};
    case TAllocatedList::TUnlinkResult::AlreadyFreed:
        return {true, TFreeError::MultiFree, false};
    case TAllocatedList::TUnlinkResult::Unlinked:
        break;
    }
    const bool mismatched = !damaged && FamilyOf(header->Allocator) != family;
    // A damaged header's size may be wrong, so such a block goes straight
    // to the heap, as every block does once checking has ended, and every
    // over-aligned one.
    if (keep) {
        const bool cacheable = !damaged && header->AlignmentShift == 0 && tracking.load(std::memory_order_relaxed);
        toHeap = cacheable ? blockCache.LockedGive(header) : header;
    }
    return {true, damaged ? TFreeError::Overrun : TFreeError::None, mismatched};
}

void ReportFreeErrors(const TUnregistered& result, void* block, const void* callerFrame) {
    if (!(leakOptions & loCatchLeaksExceptions)) return;
    if (result.error == TFreeError::Overrun && callbacks.Overrun) callbacks.Overrun(block, callerFrame);
    if (result.error == TFreeError::MultiFree && callbacks.MultiFree) callbacks.MultiFree(block, callerFrame);
    if (result.mismatched && callbacks.MismatchedFree) callbacks.MismatchedFree(block, callerFrame);
}

bool FreeForOwner(void* block, TBlockFamily family, const void* callerFrame) {
    return LeakFreeMem(block, family, callerFrame);
}
TLeakRealloc ReallocForOwner(void* block, size_t size, TBlockFamily family, TBlockAllocator allocator,
                             const void* callerFrame, size_t alignment) {
    return LeakReallocMem(block, size, family, allocator, callerFrame, alignment);
}
std::optional<size_t> SizeForOwner(const void* block) { return LeakBlockSize(block); }

constinit const TLeakOwner thisOwner = {kOwnerMagic, FreeForOwner, ReallocForOwner, SizeForOwner};

}  // namespace

const char* AllocatorName(TBlockAllocator allocator) {
    switch (allocator) {
    case TBlockAllocator::New: return "new";
    case TBlockAllocator::NewArray: return "new[]";
    case TBlockAllocator::Malloc: return "malloc";
    case TBlockAllocator::Calloc: return "calloc";
    case TBlockAllocator::Realloc: return "realloc";
    case TBlockAllocator::Strdup: return "strdup";
    case TBlockAllocator::AlignedMalloc: return "_aligned_malloc";
    case TBlockAllocator::AlignedRealloc: return "_aligned_realloc";
    }
    return "?";
}

void SetLeakCallbacks(const TLeakCallbacks& newCallbacks) { callbacks = newCallbacks; }

void* LeakGetMem(size_t size, TBlockAllocator allocator, const void* callerFrame, size_t alignment) {
    if (!tracking.load(std::memory_order_relaxed)) return nullptr;
    return ListedBlock(size, allocator, callerFrame, alignment);
}

bool LeakFreeMem(void* block, TBlockFamily family, const void* callerFrame) {
    TBlockHeader* header = ReadableHeader(block);
    if (!header) return false;
    if (const TLeakOwner* owner = OtherOwner(header, block)) return owner->Free(block, family, callerFrame);
    if (!everTracked.load(std::memory_order_relaxed)) return false;
    TBlockHeader* toHeap;
    const TUnregistered result = Unregister(header, block, family, true, toHeap);
    if (!result.ours) return false;
    ReportFreeErrors(result, block, callerFrame);
    // A block freed before went back then; it must not go twice.
    if (toHeap) FreeRaw(toHeap);
    return true;
}

TLeakRealloc LeakReallocMem(void* block, size_t size, TBlockFamily family, TBlockAllocator allocator,
                            const void* callerFrame, size_t alignment) {
    TBlockHeader* header = ReadableHeader(block);
    if (!header) return {};
    if (const TLeakOwner* owner = OtherOwner(header, block)) {
        return owner->Realloc(block, size, family, allocator, callerFrame, alignment);
    }
    if (!everTracked.load(std::memory_order_relaxed)) return {};
    TBlockHeader* unused;
    const TUnregistered result = Unregister(header, block, family, false, unused);
    if (!result.ours) return {};
    ReportFreeErrors(result, block, callerFrame);
    if (result.error == TFreeError::MultiFree) return {true, nullptr};

    // Once checking has ended the block stays the manager's: a later free
    // finds it listed.
    const bool sameLayout = result.error == TFreeError::None && header->AlignmentShift == 0 &&
                            alignment <= kHeapAlignment;
    if (sameLayout && !TooLarge(size, 0)) {
        if (auto* moved = static_cast<TBlockHeader*>(HeapReAlloc(Heap(), 0, header, LeakBlockBytes(size)))) {
            Register(moved, size, allocator, callerFrame);
            allocatedList.Link(moved);
            return {true, UserOf(moved)};
        }
    } else if (void* moved = ListedBlock(size, allocator, callerFrame, alignment)) {
        std::memcpy(moved, block, std::min<size_t>(size, header->Size));
        FreeRaw(header);
        return {true, moved};
    }
    // The old block stays valid and stays listed, as realloc promises.
    ListBlock(header);
    return {true, nullptr};
}

std::optional<size_t> LeakBlockSize(const void* block) {
    TBlockHeader* header = ReadableHeader(block);
    if (!header) return std::nullopt;
    if (const TLeakOwner* owner = OtherOwner(header, block)) return owner->Size(block);
    if (!everTracked.load(std::memory_order_relaxed) || header->Magic != kBlockMagic) return std::nullopt;
    return header->Size;
}

void StartLeakChecking(uint8_t options) {
    if (!checkerHeap.load()) {
        HANDLE heap = HeapCreate(0, 0, 0);
        // Without a heap of its own the checker stays off.
        if (!heap) return;
        checkerHeap = heap;
    }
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
        blockCache.LockedDrain([](TBlockHeader* header) { HeapFree(Heap(), 0, header); });
    }
    ReportLeaks(allocatedList, leakOptions, callbacks, [](TBlockHeader* header) { FreeRaw(header); });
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
