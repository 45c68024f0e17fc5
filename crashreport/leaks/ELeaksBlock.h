#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a block handed out while leak checking is on. The caller's
// pointer is the first byte after the header; the footer follows the
// caller's bytes. The header keeps the block in the allocated list and
// records who allocated it, and with which routine; the two magic words
// catch a second free, a write before the block and a write past its end.
// The footer's second word names the checker that owns the block: every
// module that links the checker has one, and a block given back through
// another module's entry points goes to its own.
namespace crashreport {

inline constexpr uint32_t kBlockMagic = 0x100FAB10;
// Written over Magic when the block is given back, so that a second free is
// recognised by a word that the heap's own bookkeeping at the start of a
// freed chunk does not reach.
inline constexpr uint32_t kFreedBlockMagic = 0x100FAB11;
inline constexpr int kBlockStackDepth = 35;

enum class TBlockState : uint8_t { Allocated = 0, Freed = 1, SetAside = 2 };
enum class TBlockKind : uint8_t { Data = 0, Object = 1 };

// The routine that handed a block out. Its family says how the block must
// be given back: operator delete, operator delete[], free (or realloc), or
// _aligned_free (or _aligned_realloc).
enum class TBlockAllocator : uint8_t {
    New = 0,
    NewArray,
    Malloc,
    Calloc,
    Realloc,
    Strdup,
    AlignedMalloc,
    AlignedRealloc,
};
enum class TBlockFamily : uint8_t { New, NewArray, CHeap, AlignedCHeap };

constexpr TBlockFamily FamilyOf(TBlockAllocator allocator) {
    switch (allocator) {
    case TBlockAllocator::New: return TBlockFamily::New;
    case TBlockAllocator::NewArray: return TBlockFamily::NewArray;
    case TBlockAllocator::AlignedMalloc:
    case TBlockAllocator::AlignedRealloc: return TBlockFamily::AlignedCHeap;
    default: return TBlockFamily::CHeap;
    }
}

// The routine's name as the leak report gives it.
const char* AllocatorName(TBlockAllocator allocator);

#pragma pack(push, 1)
struct TBlockHeader {
    TBlockHeader* Next;
    TBlockHeader* Prev;
    TBlockState State;
    TBlockKind Kind;
    uint32_t Size;  // what the caller asked for
    // Dwords copied from the allocating thread's stack, from the return
    // address into the allocating routine upwards; zero where the stack ended.
    uint32_t RawStack[kBlockStackDepth];
    // Return addresses from the chain of stack frames, zero-filled.
    uint32_t FrameStack[kBlockStackDepth];
    TBlockAllocator Allocator;
    // An over-aligned block: log2 of its alignment, and the bytes between
    // the start of what the heap gave and the header; 0 and 0 otherwise.
    uint8_t AlignmentShift;
    uint32_t AlignmentPad;
    uint32_t Magic;
};
#pragma pack(pop)

inline constexpr uint32_t BlockOverHead = sizeof(TBlockHeader);
inline constexpr uint32_t BlockOverFoot = 8;
inline constexpr uint32_t BlockOverhead = BlockOverHead + BlockOverFoot;

static_assert(offsetof(TBlockHeader, State) == 8 && offsetof(TBlockHeader, Size) == 10 &&
              offsetof(TBlockHeader, RawStack) == 14 && offsetof(TBlockHeader, FrameStack) == 154 &&
              offsetof(TBlockHeader, Allocator) == 294 && offsetof(TBlockHeader, Magic) == 300);
static_assert(BlockOverHead == 304);
// The caller's pointer keeps the alignment the previous manager gave.
static_assert(BlockOverHead % 8 == 0, "BlockOverHead size is NOT a multiple of 8.");
static_assert(BlockOverFoot % 8 == 0, "BlockOverFoot size is NOT a multiple of 8.");
static_assert(BlockOverhead % 8 == 0, "(BlockOverHead + BlockOverFoot) size is NOT a multiple of 8.");

inline TBlockHeader* HeaderOf(void* user) {
    return reinterpret_cast<TBlockHeader*>(static_cast<uint8_t*>(user) - BlockOverHead);
}
inline void* UserOf(TBlockHeader* header) { return reinterpret_cast<uint8_t*>(header) + BlockOverHead; }
// The footer starts right after the caller's bytes, so it may be unaligned:
// the magic word, then the owner's address.
inline uint8_t* FooterOf(TBlockHeader* header) { return static_cast<uint8_t*>(UserOf(header)) + header->Size; }
// What the heap gave for the block: the header, unless the block is over-aligned.
inline void* RawBlockOf(TBlockHeader* header) { return reinterpret_cast<uint8_t*>(header) - header->AlignmentPad; }

}  // namespace crashreport
