#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace database {

// AES-128 (FIPS-197) with lookup tables, and CBC mode without padding. The
// key schedules live on the stack of their user: nothing here allocates.
using AesKey = std::array<uint8_t, 16>;
using AesBlock = std::array<uint8_t, 16>;
inline constexpr size_t kAesBlockSize = 16;

class Aes128Encryptor {
public:
    explicit Aes128Encryptor(const AesKey& key);
    void EncryptBlock(const uint8_t* in, uint8_t* out) const;

private:
    std::array<uint32_t, 44> roundKeys_;
};

class Aes128Decryptor {
public:
    explicit Aes128Decryptor(const AesKey& key);
    void DecryptBlock(const uint8_t* in, uint8_t* out) const;

private:
    // The equivalent inverse cipher's schedule: reversed, with InvMixColumns
    // applied to the inner round keys.
    std::array<uint32_t, 44> roundKeys_;
};

// CBC over whole blocks; both sizes must be equal multiples of 16.
void EncryptCbc(const Aes128Encryptor& cipher, const AesBlock& iv, std::span<const uint8_t> plain,
                std::span<uint8_t> out);
// In place. Each block depends only on itself and the block before it, so a
// prefix of a ciphertext decrypts to the prefix of its plaintext.
void DecryptCbc(const Aes128Decryptor& cipher, const AesBlock& iv, std::span<uint8_t> data);

}  // namespace database
