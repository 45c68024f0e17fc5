#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace installer {

// The values of the appended configuration are enciphered bytes written as
// 6-bit symbols of this alphabet (least significant bits first). The
// alphabet avoids every character that XML would need to escape.
inline constexpr std::string_view kCodeAlphabet =
    "n-3o19KqMXWdL6GZTsrfiQNaDHxecjVmzlC0hgSJkYERu2wtP4AF85UyI_OpB7bv";
static_assert(kCodeAlphabet.size() == 64);

// The code table: each character's 6-bit value; characters outside the
// alphabet count as 0.
inline constexpr std::array<uint8_t, 256> kCodeTable = [] {
    std::array<uint8_t, 256> table{};
    for (size_t i = 0; i < kCodeAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kCodeAlphabet[i])] = static_cast<uint8_t>(i);
    }
    return table;
}();

// Key of the configuration's values.
inline constexpr uint16_t kConfigurationKey = 38611;

// Rolling-key step shared by the decipher and its inverse: the next key from
// the enciphered byte, (byte + key) * multiplier + increment modulo 65536.
inline constexpr uint16_t kKeyMultiplier = 36241;
inline constexpr uint16_t kKeyIncrement = 17389;
inline constexpr uint16_t NextKey(uint16_t key, uint8_t encipheredByte) {
    return static_cast<uint16_t>((encipheredByte + key) * uint32_t{kKeyMultiplier} + kKeyIncrement);
}

// 2 to 4 symbols -> 1 to 3 bytes; a lone symbol yields nothing.
std::string DecodeGroup(std::string_view group);
// Symbols -> bytes, four symbols at a time.
std::string DecodeText(std::string_view text);
// Removes the byte stream cipher.
std::string DecipherBytes(std::string_view bytes, uint16_t key);
// A stored value (8-bit text) -> its plain 8-bit text.
std::string Decrypt(std::string_view text, uint16_t key);

}  // namespace installer
