// A whole zlib-wrapped buffer (RVDATA's compressed blocks), inflated with a
// limit, checked against zlib's uncompress: the same bytes, or both refuse
// (ours also refuses a stream longer than the limit). The first two bytes
// give the limit.
#include "crashreport/codecs/EZlib.h"

#include <zlib.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t limit = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    std::vector<uint8_t> ours;
    bool refused = false;
    try {
        ours = crashreport::DecompressBuffer(data, size, limit);
    } catch (const crashreport::EZLibError&) {
        refused = true;
    }
    if (!refused && ours.size() > limit) __builtin_trap();
    // One byte more than the limit tells a longer stream from one that
    // fills it exactly.
    std::vector<uint8_t> reference(limit + 1);
    uLongf length = reference.size();
    const int code = uncompress(reference.data(), &length, data, size);
    const bool referenceTakes = code == Z_OK && length <= limit;
    if (refused == referenceTakes) __builtin_trap();
    if (!refused && !std::equal(ours.begin(), ours.end(), reference.begin(), reference.begin() + length)) {
        __builtin_trap();
    }
    return 0;
}
