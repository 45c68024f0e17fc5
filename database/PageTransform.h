#pragma once

#include "database/Aes128.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace database {

// The encryption of one database page, E(n, D):
//   AES-128-CBC under MD5(database key, n, salt) with the vector
//   MD5(four Park-Miller values seeded with n + 1), then every byte XOR-ed
//   with a one-byte mask, then with the RC4 keystream of a fixed key (the
//   same prefix for every page).
// Every stored database depends on these constants: a file written with one
// set reads only with the same set.
inline constexpr uint8_t kPageMask = 0x3C;
inline constexpr std::array<uint8_t, 4> kPageKeySalt = {'A', 'l', 'd', 'n'};
inline constexpr std::array<uint8_t, 8> kPageStreamKey = {0x5e, 0x19, 0xa7, 0xc2, 0xd3, 0x80, 0x4b, 0xf6};

// The engine's page sizes: powers of two in this range.
inline constexpr size_t kMinPageSize = 512;
inline constexpr size_t kMaxPageSize = 65536;

constexpr bool IsPageSize(size_t size) {
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

using DatabaseKey = std::array<uint8_t, 16>;

// The 16-byte database key of a password: its first 32 bytes padded with the
// PDF standard's padding string, mixed with the padded empty owner password
// through MD5 and RC4.
DatabaseKey DeriveDatabaseKey(std::span<const uint8_t> password);

// MD5 of the database key, the page number (32-bit little-endian) and the salt.
AesKey PageKey(const DatabaseKey& key, uint32_t page);

// The multiplicative generator (multiplier 40692, modulus 2147483399) seeded
// with `seed`, four steps, each value 32-bit little-endian.
std::array<uint8_t, 16> InitialVectorSeed(int32_t seed);
// MD5 of InitialVectorSeed(page + 1).
AesBlock PageInitialVector(uint32_t page);

// `plain` and `out` have the same size, a multiple of 16 of at most
// kMaxPageSize bytes.
void EncryptPage(const DatabaseKey& key, uint32_t page, std::span<const uint8_t> plain, std::span<uint8_t> out);
// In place. A prefix of an encrypted page (a multiple of 16 bytes) decrypts
// to the prefix of the plain page, whatever the page's full size.
void DecryptPage(const DatabaseKey& key, uint32_t page, std::span<uint8_t> data);

}  // namespace database
