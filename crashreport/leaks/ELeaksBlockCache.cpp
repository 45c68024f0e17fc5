#include "crashreport/leaks/ELeaksBlockCache.h"

#include <array>
#include <bit>

namespace crashreport {
namespace {

constexpr size_t kSmallestClass = 256;
constexpr size_t kLargestClass = 16384;
// Every class size is a multiple of this, so a block's class follows from
// its size in these units.
constexpr size_t kUnit = 64;

// The class of a block of `bytes` (header and footer included): its index
// and its rounded size; index -1 for a block too large to keep.
struct TBlockClass {
    int index;
    size_t bytes;
};

constexpr TBlockClass ComputeClassOf(size_t bytes) {
    if (bytes > kLargestClass) return {-1, bytes};
    if (bytes < kSmallestClass) bytes = kSmallestClass;
    const size_t step = std::bit_floor(bytes) / 4;
    const size_t rounded = (bytes + step - 1) / step * step;
    const size_t power = std::bit_floor(rounded);
    const int index = (std::countr_zero(power) - std::countr_zero(kSmallestClass)) * 4 +
                      static_cast<int>(rounded / (power / 4)) - 4;
    return {index, rounded};
}

// The class of every size in units, worked out once: the checker asks for
// it on every allocation and free.
constexpr auto kClassOfUnits = [] {
    std::array<TBlockClass, kLargestClass / kUnit + 1> classes{};
    for (size_t units = 0; units < classes.size(); ++units) classes[units] = ComputeClassOf(units * kUnit);
    return classes;
}();

TBlockClass ClassOf(size_t bytes) {
    if (bytes > kLargestClass) return {-1, bytes};
    return kClassOfUnits[(bytes + kUnit - 1) / kUnit];
}

static_assert(ComputeClassOf(257).bytes == 320 && ComputeClassOf(320).bytes == 320 &&
              ComputeClassOf(16384).index == 24 && ComputeClassOf(1).bytes == 256);

}  // namespace

size_t LeakBlockBytes(size_t size) { return ClassOf(size + BlockOverhead).bytes; }

TBlockHeader* TBlockCache::LockedTake(size_t size) {
    const int index = ClassOf(size + BlockOverhead).index;
    if (index < 0) return nullptr;
    TQueue& queue = queues_[index];
    if (queue.count <= kQuarantine) return nullptr;
    TBlockHeader* block = queue.blocks[queue.first];
    queue.first = (queue.first + 1) % kDepth;
    --queue.count;
    return block;
}

TBlockHeader* TBlockCache::LockedGive(TBlockHeader* header) {
    const int index = ClassOf(header->Size + size_t{BlockOverhead}).index;
    if (index < 0) return header;
    TBlockHeader* oldest = nullptr;
    TQueue& queue = queues_[index];
    if (queue.count == kDepth) {
        oldest = queue.blocks[queue.first];
        queue.first = (queue.first + 1) % kDepth;
        --queue.count;
    }
    queue.blocks[(queue.first + queue.count) % kDepth] = header;
    ++queue.count;
    return oldest;
}

void TBlockCache::LockedDrain(void (*release)(TBlockHeader* header)) {
    for (TQueue& queue : queues_) {
        for (; queue.count > 0; --queue.count) {
            release(queue.blocks[queue.first]);
            queue.first = (queue.first + 1) % kDepth;
        }
    }
}

}  // namespace crashreport
