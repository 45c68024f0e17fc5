/*
 * Caches freed blocks per size class in fixed-depth ring queues under one lock. Give appends a
 * block, pushing out and freeing the oldest of a full queue. Take hands out the oldest only while
 * more than kQuarantine wait, so the newest ones stay unused. Drain frees them all.
 */
#include "crashreport/core/ELeaksBlockCache.h"

#include <bit>
#include <cstdlib>

namespace crashreport {
namespace {

constexpr size_t kSmallestClass = 256;
constexpr size_t kLargestClass = 16384;

// The class of a block of `bytes` (header and footer included): its index
// and its rounded size; index -1 for a block too large to keep.
struct TBlockClass {
    int index;
    size_t bytes;
};

TBlockClass ClassOf(size_t bytes) {
    if (bytes > kLargestClass) return {-1, bytes};
    if (bytes < kSmallestClass) bytes = kSmallestClass;
    // Four classes per power of two, from 256 up to 16384. For example, 300 rounds up to 320 in
    // steps of 64 and gets index (8 - 8) * 4 + 320 / 64 - 4 = 1. 256 gets 0, and 16384 gets 24.
    const size_t step = std::bit_floor(bytes) / 4;
    const size_t rounded = (bytes + step - 1) / step * step;
    const size_t power = std::bit_floor(rounded);
    const int index = (std::countr_zero(power) - std::countr_zero(kSmallestClass)) * 4 +
                      static_cast<int>(rounded / (power / 4)) - 4;
    return {index, rounded};
}

}  // namespace

// A block allocated at this size fits any request of its class when it is handed out again.
size_t LeakBlockBytes(size_t size) { return ClassOf(size + BlockOverhead).bytes; }

TBlockHeader* TBlockCache::Take(size_t size) {
    const int index = ClassOf(size + BlockOverhead).index;
    if (index < 0) return nullptr;
    lock_.Lock();
    TQueue& queue = queues_[index];
    TBlockHeader* block = nullptr;
    if (queue.count > kQuarantine) {
        block = queue.blocks[queue.first];
        queue.first = (queue.first + 1) % kDepth;
        --queue.count;
    }
    lock_.Unlock();
    return block;
}

void TBlockCache::Give(TBlockHeader* header) {
    const int index = ClassOf(header->Size + size_t{BlockOverhead}).index;
    if (index < 0) {
        std::free(header);
        return;
    }
    TBlockHeader* oldest = nullptr;
    lock_.Lock();
    TQueue& queue = queues_[index];
    if (queue.count == kDepth) {
        oldest = queue.blocks[queue.first];
        queue.first = (queue.first + 1) % kDepth;
        --queue.count;
    }
    queue.blocks[(queue.first + queue.count) % kDepth] = header;
    ++queue.count;
    lock_.Unlock();
    // Freed after the lock is released; freeing null does nothing.
    std::free(oldest);
}

void TBlockCache::Drain() {
    lock_.Lock();
    for (TQueue& queue : queues_) {
        for (; queue.count > 0; --queue.count) {
            std::free(queue.blocks[queue.first]);
            queue.first = (queue.first + 1) % kDepth;
        }
    }
    lock_.Unlock();
}

}  // namespace crashreport
