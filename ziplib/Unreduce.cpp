/*
 * Decodes reduced entries. A header of follower sets comes first. Each later byte is then picked
 * from the previous byte's set or given literally. A state machine turns escape sequences into
 * copies from the sliding window. Decoding stops at the uncompressed size or when the input runs
 * out.
 */
#include "ziplib/LegacyMethods.h"
#include "ziplib/SlidingWindow.h"

#include <algorithm>
#include <bit>

namespace ziplib {
namespace {

constexpr uint8_t kEscape = 144;
constexpr size_t kWindowSize = 16384;
constexpr size_t kMaxFollowers = 64;
// By compression factor 1 to 4.
constexpr uint8_t kLengthMask[] = {0, 127, 63, 31, 15};
constexpr int kDistanceShift[] = {0, 7, 6, 5, 4};
constexpr uint8_t kDistanceMask[] = {0, 1, 3, 7, 15};

// Bits of an index into a follower set of `count` bytes (1 or more).
int IndexBits(int count) { return std::max(1, static_cast<int>(std::bit_width(static_cast<unsigned>(count - 1)))); }

}  // namespace

void Unreduce(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize, int factor) {
    factor = std::clamp(factor, 1, 4);
    uint8_t followers[256][kMaxFollowers] = {};
    uint8_t counts[256] = {};
    // Sets are stored from byte 255 down to byte 0, each as a 6-bit count followed by that many
    // 8-bit bytes.
    for (int x = 255; x >= 0; --x) {
        counts[x] = static_cast<uint8_t>(input.GetBits(6));
        for (int i = 0; i < counts[x]; ++i) followers[x][i] = static_cast<uint8_t>(input.GetBits(8));
    }
    if (input.Overrun()) return;

    TSlidingWindow window(output, kWindowSize);
    uint8_t last = 0;
    int state = 0;
    int length = 0;
    uint8_t high = 0;
    while (window.Total() < uncompressedSize) {
        uint8_t byte = 0;
        // A byte whose set is empty, or one after a 1 bit, is a literal 8 bits; otherwise an index
        // of IndexBits(count) bits picks a follower, 3 bits for a set of 5.
        if (counts[last] == 0 || input.GetBits(1) == 1) {
            byte = static_cast<uint8_t>(input.GetBits(8));
        } else {
            byte = followers[last][input.GetBits(IndexBits(counts[last]))];
        }
        if (input.Overrun()) break;
        last = byte;
        switch (state) {
            case 0:
                if (byte == kEscape) {
                    state = 1;
                } else {
                    window.Put(byte);
                }
                break;
            // After the escape byte, 0 stands for a literal escape byte; anything else starts a
            // copy, with its low bits a length and its high bits part of a distance.
            case 1:
                if (byte == 0) {
                    window.Put(kEscape);
                    state = 0;
                } else {
                    high = byte;
                    length = byte & kLengthMask[factor];
                    state = length == kLengthMask[factor] ? 2 : 3;
                }
                break;
            case 2:
                length += byte;
                state = 3;
                break;
            default: {
                // With factor 2, a first byte of 133 and a next byte of 10: length 133 & 63 = 5,
                // distance (133 >> 6 & 3) * 256 + 10 + 1 = 523, and 5 + 3 = 8 bytes are copied.
                const uint64_t distance = ((high >> kDistanceShift[factor]) & kDistanceMask[factor]) * 256u + byte + 1;
                for (int i = 0; i < length + 3 && window.Total() < uncompressedSize; ++i) {
                    window.Put(window.Back(distance));
                }
                state = 0;
            }
        }
    }
    window.Flush();
}

}  // namespace ziplib
