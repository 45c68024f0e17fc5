#pragma once

#include "crashreport/leaks/ELeaksBlock.h"

#include <cstddef>
#include <cstdint>

// The blocks the leak checker gives back, held for a while before they are
// reused or go back to the heap. Every block of the checker is at least its
// 312 bytes of header and footer, and the heap under Wine searches its free
// lists linearly at those sizes: a block that goes back
// and comes out again costs several times the caller's own allocation.
// Here block sizes are rounded up to classes (four per power of two, up to
// 16 KB), and a class keeps its freed blocks in a queue from which a block
// is taken only after eight later ones of its class were freed, so that a
// second free of a block soon after the first still finds it marked freed.
// Larger blocks are neither rounded nor kept.
//
// The cache has no lock of its own: it is used under the allocated list's
// lock, so that taking a block and listing it, or unlisting it and keeping
// it, cost one lock.
namespace crashreport {

// The bytes the checker asks the heap for, for a caller's `size`: header,
// caller's bytes and footer, rounded up to the block's class.
size_t LeakBlockBytes(size_t size);

class TBlockCache {
public:
    constexpr TBlockCache() = default;

    // A kept block of the class of `size` (header first), or nullptr.
    TBlockHeader* LockedTake(size_t size);
    // Keeps a block the checker was given back, whose header still holds
    // its size. Returns the block that goes back to the heap instead (the
    // block itself when its class is not kept, the oldest when the queue is
    // full), or nullptr; the caller frees it once the lock is let go.
    TBlockHeader* LockedGive(TBlockHeader* header);
    // Every kept block handed to `release`, which gives it back to the heap.
    void LockedDrain(void (*release)(TBlockHeader* header));

private:
    static constexpr int kClasses = 25;  // 256 .. 16384 bytes
    static constexpr int kDepth = 32;
    static constexpr int kQuarantine = 8;
    struct TQueue {
        TBlockHeader* blocks[kDepth] = {};
        uint8_t first = 0;
        uint8_t count = 0;
    };
    TQueue queues_[kClasses];
};

}  // namespace crashreport
