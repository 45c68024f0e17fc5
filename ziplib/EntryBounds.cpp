/*
 * Bounds what an entry may expand to and which archive bytes it may own. MaximumOutput saturates
 * instead of wrapping. Claim keeps its spans ordered by part and then start, so a new span only
 * needs checking against its two neighbours.
 */
#include "ziplib/EntryBounds.h"

#include <limits>

namespace ziplib {
namespace {

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// A deflate stream cannot expand by more than this (one 258-byte match per
// two bits, less the block overhead).
constexpr uint64_t kDeflateMaximumRatio = 1032;

}  // namespace

std::optional<uint64_t> MaximumOutput(uint16_t method, uint64_t compressedSize) {
    if (method == kStored) return compressedSize;
    if (method != kDeflated) return std::nullopt;
    if (compressedSize > std::numeric_limits<uint64_t>::max() / kDeflateMaximumRatio) {
        return std::numeric_limits<uint64_t>::max();
    }
    return compressedSize * kDeflateMaximumRatio;
}

bool TEntrySpans::Claim(int entry, int part, uint64_t start, uint64_t end) {
    const auto key = std::make_pair(part, start);
    auto next = spans_.lower_bound(key);
    // The same entry claiming exactly the same span again succeeds without a second insertion.
    if (next != spans_.end() && next->first == key && next->second.entry == entry && next->second.end == end) {
        return true;
    }
    // With [100,200) held, a claim of [50,120) is refused, because the next span starts at 100,
    // before 120.
    if (next != spans_.end() && next->first.first == part && next->first.second < end) return false;
    if (next != spans_.begin()) {
        const auto previous = std::prev(next);
        // With [100,200) held, a claim of [150,300) is refused, because the previous span ends at
        // 200, after 150.
        if (previous->first.first == part && previous->second.end > start) return false;
    }
    spans_.emplace(key, TSpan{end, entry});
    return true;
}

}  // namespace ziplib
