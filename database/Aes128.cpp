/*
 * Implements AES-128 block encryption and decryption with word lookup tables built at compile time
 * from GF(2^8) arithmetic, plus CBC chaining over whole blocks. The encryptor expands the 16-byte
 * key into 44 schedule words once. Each EncryptBlock call then does an initial key XOR, nine table
 * rounds and a final round that uses the S-box alone. The decryptor reverses that schedule and
 * runs InvMixColumns over its inner keys, so decryption has the same round shape with the inverse
 * tables. EncryptCbc and DecryptCbc throw std::invalid_argument unless the data is a whole number
 * of 16-byte blocks.
 */
#include "database/Aes128.h"

#include <cstring>
#include <stdexcept>

namespace database {
namespace {

// Tables derived from GF(2^8) arithmetic at compile time rather than
// transcribed: the S-box is the field inverse followed by the affine map.
constexpr uint8_t XTime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Shift-and-add multiplication in GF(2^8): for each set bit of b it XORs in the current a, and a
// doubles through XTime at each step. Example: Multiply(0x80, 3) = XTime(0x80) ^ 0x80 = 0x1b ^
// 0x80 = 0x9b.
constexpr uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

// Callers pass shifts of 1 to 4; the uint8_t is promoted to int, so the right shift drops the bits
// that wrap around.
constexpr uint8_t RotateLeft8(uint8_t value, int shift) {
    return static_cast<uint8_t>((value << shift) | (value >> (8 - shift)));
}

struct SBoxes {
    std::array<uint8_t, 256> forward{};
    std::array<uint8_t, 256> inverse{};
};

// Builds log and exp tables of the generator 3, then inverts each byte and applies the affine map.
// Zero has no logarithm and is mapped to inverse 0, so forward[0] is 0x63.
constexpr SBoxes MakeSBoxes() {
    // Powers of the generator 3 enumerate every non-zero element, which
    // gives each element's inverse as exp[255 - log].
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    uint8_t x = 1;
    // Only 255 powers exist, so exp[255] stays unset; the % 255 below keeps the index in range,
    // for example value 1 (log 0) reads exp[0] = 1 instead of exp[255].
    for (int i = 0; i < 255; ++i) {
        exp[i] = x;
        log[x] = static_cast<uint8_t>(i);
        x = Multiply(x, 3);
    }
    SBoxes boxes;
    for (int value = 0; value < 256; ++value) {
        const uint8_t inverse = value == 0 ? 0 : exp[(255 - log[value]) % 255];
        const uint8_t s = inverse ^ RotateLeft8(inverse, 1) ^ RotateLeft8(inverse, 2) ^
                          RotateLeft8(inverse, 3) ^ RotateLeft8(inverse, 4) ^ 0x63;
        boxes.forward[value] = s;
        // The inverse is filled by inverting the forward box, which works because the forward map
        // is a permutation of all 256 bytes.
        boxes.inverse[s] = static_cast<uint8_t>(value);
    }
    return boxes;
}

constexpr SBoxes kSBoxes = MakeSBoxes();

// Big-endian packing: b0 becomes the most significant byte.
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 | static_cast<uint32_t>(b2) << 8 | b3;
}

constexpr uint32_t RotateRight(uint32_t value, int shift) {
    // A shift of 0 is special-cased because shifting a 32-bit value left by 32 is undefined.
    return shift == 0 ? value : (value >> shift) | (value << (32 - shift));
}

using Table = std::array<uint32_t, 256>;

// Round tables: one byte through SubBytes and one column of MixColumns
// (forward) or InvSubBytes and InvMixColumns (inverse); tables 1 to 3 are
// the same columns rotated by one byte each.
struct RoundTables {
    std::array<Table, 4> forward{};
    std::array<Table, 4> inverse{};
};

// Te0 holds the column (2s, s, s, 3s) from the top byte down, and Te1 is that column rotated right
// by 8, giving (3s, 2s, s, s). Td0 holds (14v, 9v, 13v, 11v) for the inverse S-box value v.
constexpr RoundTables MakeRoundTables() {
    RoundTables tables;
    for (int x = 0; x < 256; ++x) {
        const uint8_t s = kSBoxes.forward[x];
        const uint8_t v = kSBoxes.inverse[x];
        const uint32_t forward = Word(Multiply(s, 2), s, s, Multiply(s, 3));
        const uint32_t inverse = Word(Multiply(v, 14), Multiply(v, 9), Multiply(v, 13), Multiply(v, 11));
        for (int t = 0; t < 4; ++t) {
            tables.forward[t][x] = RotateRight(forward, 8 * t);
            tables.inverse[t][x] = RotateRight(inverse, 8 * t);
        }
    }
    return tables;
}

constexpr RoundTables kTables = MakeRoundTables();
constexpr const Table& Te0 = kTables.forward[0];
constexpr const Table& Te1 = kTables.forward[1];
constexpr const Table& Te2 = kTables.forward[2];
constexpr const Table& Te3 = kTables.forward[3];
constexpr const Table& Td0 = kTables.inverse[0];
constexpr const Table& Td1 = kTables.inverse[1];
constexpr const Table& Td2 = kTables.inverse[2];
constexpr const Table& Td3 = kTables.inverse[3];
constexpr const std::array<uint8_t, 256>& S = kSBoxes.forward;
constexpr const std::array<uint8_t, 256>& Si = kSBoxes.inverse;

// The block is read big-endian, so block byte 0 is the top byte of the first state word, and each
// word is one state column.
inline uint32_t Load(const uint8_t* p) { return Word(p[0], p[1], p[2], p[3]); }

inline void Store(uint32_t value, uint8_t* p) {
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

// Index 0 is the most significant byte, matching Word and Load.
inline uint8_t Byte(uint32_t value, int index) { return static_cast<uint8_t>(value >> (24 - 8 * index)); }

// Produces 11 round keys of 4 words each. At every fourth word the previous word is rotated (bytes
// 1, 2, 3, 0), passed through the S-box, and the round constant is XORed into its top byte. The
// constant doubles through XTime and runs 1, 2, 4, …, 0x80, 0x1b, 0x36 over the ten rounds.
void ExpandKey(const AesKey& key, std::array<uint32_t, 44>& w) {
    uint8_t roundConstant = 1;
    for (int i = 0; i < 4; ++i) w[i] = Load(&key[4 * i]);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0) {
            t = Word(S[Byte(t, 1)] ^ roundConstant, S[Byte(t, 2)], S[Byte(t, 3)], S[Byte(t, 0)]);
            roundConstant = XTime(roundConstant);
        }
        w[i] = w[i - 4] ^ t;
    }
}

// out = a XOR b over one block, a word at a time.
inline void XorBlock(const uint8_t* a, const uint8_t* b, uint8_t* out) {
    // Copies through memcpy so the block pointers need no word alignment; byte order does not
    // matter because XOR works byte by byte.
    for (size_t i = 0; i < kAesBlockSize; i += 4) {
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        x ^= y;
        std::memcpy(out + i, &x, 4);
    }
}

void CheckBlocks(size_t size) {
    // A size of 0 passes, which turns the CBC calls into no-ops.
    if (size % kAesBlockSize != 0) throw std::invalid_argument("CBC data is not a whole number of AES blocks");
}

}  // namespace

Aes128Encryptor::Aes128Encryptor(const AesKey& key) { ExpandKey(key, roundKeys_); }

// All 16 input bytes are loaded before the first store, so in and out may point at the same block.
void Aes128Encryptor::EncryptBlock(const uint8_t* in, uint8_t* out) const {
    const uint32_t* rk = roundKeys_.data();
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
#pragma GCC unroll 9
    // Each round does SubBytes, ShiftRows, MixColumns and AddRoundKey together. Output column j
    // takes byte i from state word j+i (mod 4), which is the row shift.
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        const uint32_t t0 = Te0[Byte(s0, 0)] ^ Te1[Byte(s1, 1)] ^ Te2[Byte(s2, 2)] ^ Te3[Byte(s3, 3)] ^ rk[0];
        const uint32_t t1 = Te0[Byte(s1, 0)] ^ Te1[Byte(s2, 1)] ^ Te2[Byte(s3, 2)] ^ Te3[Byte(s0, 3)] ^ rk[1];
        const uint32_t t2 = Te0[Byte(s2, 0)] ^ Te1[Byte(s3, 1)] ^ Te2[Byte(s0, 2)] ^ Te3[Byte(s1, 3)] ^ rk[2];
        const uint32_t t3 = Te0[Byte(s3, 0)] ^ Te1[Byte(s0, 1)] ^ Te2[Byte(s1, 2)] ^ Te3[Byte(s2, 3)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns, so it uses the bare S-box with the same byte selection.
    Store(Word(S[Byte(s0, 0)], S[Byte(s1, 1)], S[Byte(s2, 2)], S[Byte(s3, 3)]) ^ rk[0], out);
    Store(Word(S[Byte(s1, 0)], S[Byte(s2, 1)], S[Byte(s3, 2)], S[Byte(s0, 3)]) ^ rk[1], out + 4);
    Store(Word(S[Byte(s2, 0)], S[Byte(s3, 1)], S[Byte(s0, 2)], S[Byte(s1, 3)]) ^ rk[2], out + 8);
    Store(Word(S[Byte(s3, 0)], S[Byte(s0, 1)], S[Byte(s1, 2)], S[Byte(s2, 3)]) ^ rk[3], out + 12);
}

Aes128Decryptor::Aes128Decryptor(const AesKey& key) {
    std::array<uint32_t, 44> forward;
    ExpandKey(key, forward);
    for (int round = 0; round <= 10; ++round) {
        for (int column = 0; column < 4; ++column) {
            uint32_t w = forward[4 * (10 - round) + column];
            if (round != 0 && round != 10) {
                // Td includes the inverse S-box, so Td[S[b]] cancels to InvMixColumns applied to b
                // itself. This turns each inner round key into the form that the equivalent
                // inverse cipher needs; the first and last keys stay unchanged.
                w = Td0[S[Byte(w, 0)]] ^ Td1[S[Byte(w, 1)]] ^ Td2[S[Byte(w, 2)]] ^ Td3[S[Byte(w, 3)]];
            }
            roundKeys_[4 * round + column] = w;
        }
    }
}

void Aes128Decryptor::DecryptBlock(const uint8_t* in, uint8_t* out) const {
    const uint32_t* rk = roundKeys_.data();
    uint32_t s0 = Load(in) ^ rk[0];
    uint32_t s1 = Load(in + 4) ^ rk[1];
    uint32_t s2 = Load(in + 8) ^ rk[2];
    uint32_t s3 = Load(in + 12) ^ rk[3];
#pragma GCC unroll 9
    // The inverse row shift rotates the other way: output column j takes byte i from state word
    // j−i (mod 4).
    for (int round = 1; round < 10; ++round) {
        rk += 4;
        const uint32_t t0 = Td0[Byte(s0, 0)] ^ Td1[Byte(s3, 1)] ^ Td2[Byte(s2, 2)] ^ Td3[Byte(s1, 3)] ^ rk[0];
        const uint32_t t1 = Td0[Byte(s1, 0)] ^ Td1[Byte(s0, 1)] ^ Td2[Byte(s3, 2)] ^ Td3[Byte(s2, 3)] ^ rk[1];
        const uint32_t t2 = Td0[Byte(s2, 0)] ^ Td1[Byte(s1, 1)] ^ Td2[Byte(s0, 2)] ^ Td3[Byte(s3, 3)] ^ rk[2];
        const uint32_t t3 = Td0[Byte(s3, 0)] ^ Td1[Byte(s2, 1)] ^ Td2[Byte(s1, 2)] ^ Td3[Byte(s0, 3)] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    Store(Word(Si[Byte(s0, 0)], Si[Byte(s3, 1)], Si[Byte(s2, 2)], Si[Byte(s1, 3)]) ^ rk[0], out);
    Store(Word(Si[Byte(s1, 0)], Si[Byte(s0, 1)], Si[Byte(s3, 2)], Si[Byte(s2, 3)]) ^ rk[1], out + 4);
    Store(Word(Si[Byte(s2, 0)], Si[Byte(s1, 1)], Si[Byte(s0, 2)], Si[Byte(s3, 3)]) ^ rk[2], out + 8);
    Store(Word(Si[Byte(s3, 0)], Si[Byte(s2, 1)], Si[Byte(s1, 2)], Si[Byte(s0, 3)]) ^ rk[3], out + 12);
}

// The chain starts at the IV and then points at the ciphertext block just written. Each plaintext
// block is XORed into a local buffer, so the input span is never modified.
void EncryptCbc(const Aes128Encryptor& cipher, const AesBlock& iv, std::span<const uint8_t> plain,
                std::span<uint8_t> out) {
    CheckBlocks(plain.size());
    if (out.size() != plain.size()) throw std::invalid_argument("CBC output size differs from the input size");
    const uint8_t* chain = iv.data();
    uint8_t block[kAesBlockSize];
    for (size_t offset = 0; offset < plain.size(); offset += kAesBlockSize) {
        XorBlock(&plain[offset], chain, block);
        cipher.EncryptBlock(block, &out[offset]);
        chain = &out[offset];
    }
}

void DecryptCbc(const Aes128Decryptor& cipher, const AesBlock& iv, std::span<uint8_t> data) {
    CheckBlocks(data.size());
    // Last block first: the ciphertext block before each one is still
    // intact when it is needed, so nothing is copied aside.
    uint8_t plain[kAesBlockSize];
    // The offset counts down from the end and is tested before it is decremented, so the unsigned
    // value never wraps below zero.
    for (size_t offset = data.size(); offset > 0;) {
        offset -= kAesBlockSize;
        cipher.DecryptBlock(&data[offset], plain);
        // The first block chains from the IV; every other block chains from the preceding
        // ciphertext block, which is still unmodified because blocks are handled from the end
        // backwards.
        XorBlock(plain, offset ? &data[offset - kAesBlockSize] : iv.data(), &data[offset]);
    }
}

}  // namespace database
