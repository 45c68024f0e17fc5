#pragma once

#include <cstddef>
#include <cstdint>

// The layout of a block handed out while leak checking is on. The caller's
// pointer is the first byte after the header; the footer follows the
// caller's bytes. The header keeps the block in the allocated list and
// records who allocated it; the two magic words catch a second free, a
// write before the block and a write past its end.
namespace crashreport {

inline constexpr uint32_t kBlockMagic = 0x100FAB10;
// Written over Magic when the block is given back, so that a second free is
// recognised by a word that the heap's own bookkeeping at the start of a
// freed chunk does not reach.
inline constexpr uint32_t kFreedBlockMagic = 0x100FAB11;
inline constexpr int kBlockStackDepth = 35;

enum class TBlockState : uint8_t { Allocated = 0, Freed = 1, SetAside = 2 };
enum class TBlockKind : uint8_t { Data = 0, Object = 1 };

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
    uint8_t Unused[6];
    uint32_t Magic;
};
#pragma pack(pop)

inline constexpr uint32_t BlockOverHead = sizeof(TBlockHeader);
inline constexpr uint32_t BlockOverFoot = 8;
inline constexpr uint32_t BlockOverhead = BlockOverHead + BlockOverFoot;

static_assert(offsetof(TBlockHeader, State) == 8 && offsetof(TBlockHeader, Size) == 10 &&
              offsetof(TBlockHeader, RawStack) == 14 && offsetof(TBlockHeader, FrameStack) == 154 &&
              offsetof(TBlockHeader, Magic) == 300);
static_assert(BlockOverHead == 304);
// The caller's pointer keeps the alignment the previous manager gave.
static_assert(BlockOverHead % 8 == 0, "BlockOverHead size is NOT a multiple of 8.");
static_assert(BlockOverFoot % 8 == 0, "BlockOverFoot size is NOT a multiple of 8.");
static_assert(BlockOverhead % 8 == 0, "(BlockOverHead + BlockOverFoot) size is NOT a multiple of 8.");

inline TBlockHeader* HeaderOf(void* user) {
    return reinterpret_cast<TBlockHeader*>(static_cast<uint8_t*>(user) - BlockOverHead);
}
inline void* UserOf(TBlockHeader* header) { return reinterpret_cast<uint8_t*>(header) + BlockOverHead; }
// The footer starts right after the caller's bytes, so it may be unaligned.
inline uint8_t* FooterOf(TBlockHeader* header) { return static_cast<uint8_t*>(UserOf(header)) + header->Size; }

}  // namespace crashreport
