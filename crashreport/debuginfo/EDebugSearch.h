#pragma once

#include <cstdint>
#include <span>

namespace crashreport {

// Binary search over records sorted by the key that `key` projects out of
// each. Gives the index of a record whose key equals `wanted`; when there is
// none, the index of the last record below it when `nearestLower` is set
// (-1 when there is none), else -1. -1 for an empty table.
template <typename Record, typename KeyOf>
int FindRecord(std::span<const Record> records, uint32_t wanted, KeyOf key, bool nearestLower) {
    size_t low = 0, high = records.size();  // first record above `wanted`
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (key(records[middle]) <= wanted) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low == 0) return -1;
    const size_t last = low - 1;
    if (key(records[last]) == wanted || nearestLower) return static_cast<int>(last);
    return -1;
}

}  // namespace crashreport
