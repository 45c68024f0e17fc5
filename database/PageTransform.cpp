/*
 * Implements the page cipher. A password becomes a 16-byte database key; each page gets its own
 * AES key from that key and its page number, and an initial vector from a small generator seeded
 * with the page number. EncryptPage runs CBC and then XORs in a fixed precomputed stream;
 * DecryptPage removes the stream first and then undoes CBC.
 */
#include "database/PageTransform.h"

#include "crashreport/codecs/EHash.h"
#include "database/Rc4.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace database {
namespace {

using crashreport::MD5Digest;
using crashreport::MD5Hash;

// Fills out passwords shorter than 32 bytes and, once hashed, keys the owner rounds.
constexpr std::array<uint8_t, 32> kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

constexpr int kHashRounds = 50;
constexpr int kOwnerRc4Rounds = 20;

// Runs fifty further digests on top of the one passed in.
MD5Hash RehashRepeatedly(MD5Hash hash) {
    for (int i = 0; i < kHashRounds; ++i) hash = MD5Digest(hash);
    return hash;
}

void PutLittleEndian(uint32_t value, uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The RC4 keystream of the fixed key with the mask folded in: the two layers
// that do not depend on the page, computed once.
const std::array<uint8_t, kMaxPageSize>& PageStream() {
    // Built once on first use. The constant mask is folded in, since XOR-ing it commutes with
    // XOR-ing the keystream.
    static const std::array<uint8_t, kMaxPageSize> stream = [] {
        std::array<uint8_t, kMaxPageSize> bytes{};
        Rc4(kPageStreamKey).Apply(bytes);
        for (uint8_t& byte : bytes) byte ^= kPageMask;
        return bytes;
    }();
    return stream;
}

// Sizes are whole AES blocks, so whole words.
void ApplyPageStream(std::span<uint8_t> data) {
    const uint8_t* stream = PageStream().data();
    // XOR is its own inverse, so encryption and decryption share this step; memcpy avoids
    // misaligned word access.
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word, key;
        std::memcpy(&word, &data[i], 4);
        std::memcpy(&key, stream + i, 4);
        word ^= key;
        std::memcpy(&data[i], &word, 4);
    }
}

void CheckPageData(size_t size) {
    if (size % kAesBlockSize != 0 || size > kMaxPageSize) {
        throw std::invalid_argument("page data must be whole AES blocks of at most one page");
    }
}

}  // namespace

DatabaseKey DeriveDatabaseKey(std::span<const uint8_t> password) {
    std::array<uint8_t, 64> userAndOwner{};
    // A 40-byte password keeps its first 32 bytes; a 5-byte password is followed by the first 27
    // padding bytes.
    const size_t used = std::min(password.size(), kPasswordPadding.size());
    std::copy_n(password.begin(), used, userAndOwner.begin());
    std::copy_n(kPasswordPadding.begin(), kPasswordPadding.size() - used, userAndOwner.begin() + used);

    const MD5Hash ownerHash = RehashRepeatedly(MD5Digest(kPasswordPadding));
    std::span<uint8_t> owner(userAndOwner.data() + 32, 32);
    // The owner half starts as a copy of the padded password and is RC4-encrypted 20 times, round
    // r keyed with ownerHash XOR r.
    std::copy_n(userAndOwner.begin(), 32, owner.begin());
    for (int round = 0; round < kOwnerRc4Rounds; ++round) {
        MD5Hash roundKey = ownerHash;
        for (uint8_t& byte : roundKey) byte ^= static_cast<uint8_t>(round);
        Rc4(roundKey).Apply(owner);
    }
    return RehashRepeatedly(MD5Digest(userAndOwner));
}

AesKey PageKey(const DatabaseKey& key, uint32_t page) {
    uint8_t material[24];
    std::copy(key.begin(), key.end(), material);
    PutLittleEndian(page, material + 16);
    std::copy(kPageKeySalt.begin(), kPageKeySalt.end(), material + 20);
    return MD5Digest(material);
}

std::array<uint8_t, 16> InitialVectorSeed(int32_t seed) {
    constexpr int32_t kMultiplier = 40692;
    constexpr int32_t kModulus = 2147483399;
    constexpr int32_t kQuotient = kModulus / kMultiplier;   // 52774
    constexpr int32_t kRemainder = kModulus % kMultiplier;  // 3791
    std::array<uint8_t, 16> bytes;
    int32_t z = seed;
    // z % kQuotient is below 52774, so its product with 40692 stays under the modulus. Seed 1
    // gives 40692 * 1 - 3791 * 0 = 40692 as the first value.
    for (int i = 0; i < 4; ++i) {
        // Schrage's method keeps both products within 32 bits.
        z = kMultiplier * (z % kQuotient) - kRemainder * (z / kQuotient);
        if (z < 0) z += kModulus;
        PutLittleEndian(static_cast<uint32_t>(z), &bytes[4 * i]);
    }
    return bytes;
}

AesBlock PageInitialVector(uint32_t page) {
    return MD5Digest(InitialVectorSeed(static_cast<int32_t>(page + 1)));
}

void EncryptPage(const DatabaseKey& key, uint32_t page, std::span<const uint8_t> plain, std::span<uint8_t> out) {
    CheckPageData(plain.size());
    EncryptCbc(Aes128Encryptor(PageKey(key, page)), PageInitialVector(page), plain, out);
    ApplyPageStream(out);
}

void DecryptPage(const DatabaseKey& key, uint32_t page, std::span<uint8_t> data) {
    CheckPageData(data.size());
    // The stream is removed first, reversing the order EncryptPage applied.
    ApplyPageStream(data);
    DecryptCbc(Aes128Decryptor(PageKey(key, page)), PageInitialVector(page), data);
}

}  // namespace database
