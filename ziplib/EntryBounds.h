#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

// Limits that an entry's header cannot talk its way past: how much output
// its compressed data can give, and which archive bytes it owns.
namespace ziplib {

// The most bytes `compressedSize` bytes of `method` can expand to: stored
// data its own size, deflated data 1032 times it (the format's limit);
// nothing for the legacy methods, whose output is not reserved ahead.
std::optional<uint64_t> MaximumOutput(uint16_t method, uint64_t compressedSize);

// The archive bytes claimed by the entries extracted so far, each from its
// local header to the end of its compressed data. An entry whose bytes
// overlap another's (an "overlap bomb", where many entries expand the same
// data) is refused.
class TEntrySpans {
public:
    // True when [start, end) on `part` overlaps no span claimed by another
    // entry; it is then claimed for `entry`. The same entry may claim its
    // own span again (it is retried with another password).
    bool Claim(int entry, int part, uint64_t start, uint64_t end);
    void Clear() { spans_.clear(); }

private:
    struct TSpan {
        uint64_t end;
        int entry;
    };
    // By part and start; the spans held never overlap.
    std::map<std::pair<int, uint64_t>, TSpan> spans_;
};

}  // namespace ziplib
