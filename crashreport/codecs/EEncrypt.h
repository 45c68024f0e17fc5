#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace crashreport {

// The block cipher of the TEA family with which the debug information and the
// log store names: 32 cycles over 8-byte blocks whose halves are big-endian,
// with its own round function (not the textbook TEA round), so its output
// must stay bit for bit as it is. Only decryption is offered to callers.
class TTEACipher {
public:
    using Block = std::array<uint8_t, 8>;

    TTEACipher() = default;
    explicit TTEACipher(std::string_view password) { SetEncryptionPassword(password); }

    // The key is the MD5 digest of the password, read as four big-endian
    // words.
    void SetEncryptionPassword(std::string_view password);

    Block TEAEncipherBlock(const Block& block) const;
    Block TEADecipherBlock(const Block& block) const;

    // CBC decryption of `count` bytes from the library's fixed chaining value
    // (every call starts afresh). A tail shorter than a block is XORed with
    // the enciphered chaining value. `source` and `destination` may be equal.
    void DecryptBuffer(const void* source, void* destination, size_t count) const;

    // The library's fixed initial chaining value.
    static constexpr Block kInitialVector = {0x52, 0x76, 0x4C, 0x6E, 0x36, 0x30, 0x31, 0x32};

private:
    std::array<uint32_t, 4> key_ = {};
};

}  // namespace crashreport
