/*
 * Computes MD5 digests and a table-driven CRC-16. The MD5 path runs every whole 64-byte block
 * through Transform, pads the remainder into one or two more blocks and writes out the four state
 * words. The CRC path builds its 256-entry table at compile time and folds in one text byte per
 * lookup.
 */
#include "crashreport/codecs/EHash.h"

#include <cstring>

namespace crashreport {
namespace {

constexpr uint32_t kInitialState[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};

// Per-step shift amounts and the sine-derived constants of RFC 1321.
constexpr uint8_t kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// bits is always between 4 and 23 here, so neither shift reaches 32.
uint32_t RotateLeft(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) {
        // Message words are read little-endian, as MD5 requires.
        words[i] = block[i * 4] | block[i * 4 + 1] << 8 | block[i * 4 + 2] << 16 |
                   static_cast<uint32_t>(block[i * 4 + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        uint32_t mixed;
        int word;
        if (step < 16) {
            mixed = (b & c) | (~b & d);
            word = step;
        } else if (step < 32) {
            mixed = (d & b) | (~d & c);
            // The word order within each round follows from the step: for example, step 16 uses
            // word 1, step 32 uses word 5 and step 48 uses word 0.
            word = (5 * step + 1) % 16;
        } else if (step < 48) {
            mixed = b ^ c ^ d;
            word = (3 * step + 5) % 16;
        } else {
            mixed = c ^ (b | ~d);
            word = (7 * step) % 16;
        }
        const uint32_t rotated = RotateLeft(a + mixed + kSine[step] + words[word], kShift[step]);
        // The registers rotate roles each step: the old d becomes a, and only b takes a newly
        // computed value.
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // Adding the block's result to the incoming state chains the blocks together.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

constexpr std::array<uint16_t, 256> MakeCRC16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned value = i << 8;
        // Each entry is its index shifted through eight steps of the polynomial, so one lookup
        // replaces eight bit steps.
        for (int bit = 0; bit < 8; ++bit) value = value & 0x8000 ? (value << 1) ^ 0x1021 : value << 1;
        table[i] = static_cast<uint16_t>(value);
    }
    return table;
}

constexpr std::array<uint16_t, 256> kCRC16Table = MakeCRC16Table();

}  // namespace

uint16_t GetCRC16(std::string_view text) {
    uint16_t value = 0;
    for (char c : text) {
        // The top byte of the running value, XORed with the next text byte, picks the entry, while
        // the low byte moves up.
        value = kCRC16Table[(static_cast<uint8_t>(c) ^ (value >> 8)) & 0xFF] ^ static_cast<uint16_t>(value << 8);
    }
    return value;
}

void MD5Digest(MD5Hash& digest, const void* data, uint32_t count) {
    uint32_t state[4];
    std::memcpy(state, kInitialState, sizeof(state));
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t remaining = count;
    while (remaining >= 64) {
        Transform(state, bytes);
        bytes += 64;
        remaining -= 64;
    }

    // Padding: 0x80, zeros, then the message length in bits as a 64-bit
    // little-endian number; it spills into a second block after 55 bytes.
    uint8_t tail[128] = {};
    std::memcpy(tail, bytes, remaining);
    tail[remaining] = 0x80;
    // For count 60, remaining is 60, 0x80 lands at tail[60], the length 480 fills tail[120..127]
    // and two blocks run. For count 55, a single block suffices.
    const size_t tailSize = remaining < 56 ? 64 : 128;
    const uint64_t bits = static_cast<uint64_t>(count) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    Transform(state, tail);
    if (tailSize == 128) Transform(state, tail + 64);
    // The last block may hold the end of the message.
    std::memset(tail, 0, sizeof(tail));

    for (int i = 0; i < 4; ++i) {
        // Each state word goes out low byte first.
        for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<uint8_t>(state[i] >> (8 * j));
    }
}

MD5Hash MD5Digest(std::span<const uint8_t> data) {
    MD5Hash digest;
    MD5Digest(digest, data.data(), static_cast<uint32_t>(data.size()));
    return digest;
}

}  // namespace crashreport
