/*
 * The key comes from the password's MD5 digest, and each 8-byte block is split into two big-endian
 * 32-bit halves that 32 cycles of a custom round mix together. Buffer decryption chains the
 * deciphered blocks CBC-style and ends in a keystream tail.
 */
#include "crashreport/codecs/EEncrypt.h"

#include "crashreport/codecs/EHash.h"

#include <cstring>

namespace crashreport {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9;
constexpr int kCycles = 32;

uint32_t LoadBigEndian(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

void StoreBigEndian(uint32_t value, uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Mixes one half into the other under the running sum and two key words. Deciphering must call it
// with the same arguments in reverse order so that each subtraction undoes an addition.
uint32_t Round(uint32_t word, uint32_t sum, uint32_t keyA, uint32_t keyB) {
    return (word << 4) + (word ^ keyA) + ((word >> 5) ^ sum) + keyB;
}

}  // namespace

void TTEACipher::SetEncryptionPassword(std::string_view password) {
    const MD5Hash digest =
        MD5Digest(std::span(reinterpret_cast<const uint8_t*>(password.data()), password.size()));
    for (int i = 0; i < 4; ++i) key_[i] = LoadBigEndian(digest.data() + 4 * i);
}

TTEACipher::Block TTEACipher::TEAEncipherBlock(const Block& block) const {
    uint32_t y = LoadBigEndian(block.data());
    uint32_t z = LoadBigEndian(block.data() + 4);
    uint32_t sum = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        sum += kDelta;
        y += Round(z, sum, key_[0], key_[1]);
        z += Round(y, sum, key_[2], key_[3]);
    }
    Block result;
    StoreBigEndian(y, result.data());
    StoreBigEndian(z, result.data() + 4);
    return result;
}

TTEACipher::Block TTEACipher::TEADecipherBlock(const Block& block) const {
    uint32_t y = LoadBigEndian(block.data());
    uint32_t z = LoadBigEndian(block.data() + 4);
    // Starts from the sum that the last enciphering cycle reached, wrapping modulo 2^32, and steps
    // it back down.
    uint32_t sum = kDelta * kCycles;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // z is undone before y because enciphering updated y first, using the old z.
        z -= Round(y, sum, key_[2], key_[3]);
        y -= Round(z, sum, key_[0], key_[1]);
        sum -= kDelta;
    }
    Block result;
    StoreBigEndian(y, result.data());
    StoreBigEndian(z, result.data() + 4);
    return result;
}

void TTEACipher::DecryptBuffer(const void* source, void* destination, size_t count) const {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    Block chain = kInitialVector;
    const size_t whole = count / 8 * 8;
    for (size_t offset = 0; offset < whole; offset += 8) {
        Block cipherText;
        // The ciphertext is copied out before out is written, so in-place decryption still chains
        // on the original ciphertext.
        std::memcpy(cipherText.data(), in + offset, 8);
        const Block plain = TEADecipherBlock(cipherText);
        for (int i = 0; i < 8; ++i) out[offset + i] = plain[i] ^ chain[i];
        chain = cipherText;
    }
    // For count 13, one block is deciphered, and the last 5 bytes are XORed with the first 5 bytes
    // of the enciphered first ciphertext block. Below 8 bytes, the enciphered initial vector is
    // used instead.
    const Block keyStream = TEAEncipherBlock(chain);
    for (size_t i = whole; i < count; ++i) out[i] = in[i] ^ keyStream[i - whole];
}

}  // namespace crashreport
