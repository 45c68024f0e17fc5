#include "ziplib/LegacyMethods.h"
#include "ziplib/SlidingWindow.h"

#include <algorithm>
#include <optional>

namespace ziplib {
namespace {

constexpr size_t kWindowSize = 32768;
constexpr int kMaxCodeLength = 16;
constexpr uint16_t kFlagBigWindow = 0x0002;
constexpr uint16_t kFlagLiteralTree = 0x0004;
constexpr int kLongLengthCode = 63;

// A Shannon-Fano code as counts of codes per length and the symbols in
// code order (by length, then symbol). The application note's codes are
// sent complemented, most significant bit first; complemented back they
// are these canonical codes.
struct TShannonFano {
    int count[kMaxCodeLength + 1] = {};
    int symbol[256] = {};
};

// Reads a tree of `symbols` code lengths, sent as runs: a byte with the
// number of run bytes less one, then per run the length less one (low four
// bits) and the repeat count less one (high four bits). False unless the
// runs fill the tree exactly and its codes are complete.
bool ReadTree(TEntryInput& input, int symbols, TShannonFano& tree) {
    int lengths[256] = {};
    const int runs = static_cast<int>(input.GetBits(8)) + 1;
    int filled = 0;
    for (int i = 0; i < runs; ++i) {
        const uint32_t run = input.GetBits(8);
        const int length = static_cast<int>(run & 0x0F) + 1;
        const int repeat = static_cast<int>(run >> 4) + 1;
        if (filled + repeat > symbols) return false;
        std::fill_n(lengths + filled, repeat, length);
        filled += repeat;
    }
    if (input.Overrun() || filled != symbols) return false;

    for (int s = 0; s < symbols; ++s) ++tree.count[lengths[s]];
    int left = 1;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        left = left * 2 - tree.count[length];
        if (left < 0) return false;
    }
    if (left != 0) return false;
    int offsets[kMaxCodeLength + 2] = {};
    for (int length = 1; length <= kMaxCodeLength; ++length) offsets[length + 1] = offsets[length] + tree.count[length];
    for (int s = 0; s < symbols; ++s) tree.symbol[offsets[lengths[s]]++] = s;
    return true;
}

std::optional<int> Decode(TEntryInput& input, const TShannonFano& tree) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        code |= static_cast<int>(input.GetBits(1) ^ 1);
        const int count = tree.count[length];
        if (code - first < count) return tree.symbol[index + code - first];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return std::nullopt;
}

}  // namespace

void Explode(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize, uint16_t flags) {
    const bool bigWindow = (flags & kFlagBigWindow) != 0;
    const bool literalTree = (flags & kFlagLiteralTree) != 0;
    const int distanceLowBits = bigWindow ? 7 : 6;
    const int minimumLength = literalTree ? 3 : 2;
    TShannonFano literals;
    TShannonFano lengths;
    TShannonFano distances;
    if ((literalTree && !ReadTree(input, 256, literals)) || !ReadTree(input, 64, lengths) ||
        !ReadTree(input, 64, distances)) {
        return;
    }

    TSlidingWindow window(output, kWindowSize);
    while (window.Total() < uncompressedSize) {
        if (input.GetBits(1) == 1) {
            std::optional<int> literal = literalTree ? Decode(input, literals)
                                                     : std::optional<int>(static_cast<int>(input.GetBits(8)));
            if (!literal || input.Overrun()) break;
            window.Put(static_cast<uint8_t>(*literal));
            continue;
        }
        const uint32_t low = input.GetBits(distanceLowBits);
        const std::optional<int> high = Decode(input, distances);
        const std::optional<int> lengthCode = high ? Decode(input, lengths) : std::nullopt;
        if (!lengthCode) break;
        int length = *lengthCode + minimumLength;
        if (*lengthCode == kLongLengthCode) length += static_cast<int>(input.GetBits(8));
        if (input.Overrun()) break;
        const uint64_t distance = (static_cast<uint64_t>(*high) << distanceLowBits | low) + 1;
        for (int i = 0; i < length && window.Total() < uncompressedSize; ++i) window.Put(window.Back(distance));
    }
    window.Flush();
}

}  // namespace ziplib
