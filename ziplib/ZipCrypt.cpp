/*
 * Computes zip CRC-32 values with zlib and runs the key schedule of the traditional encryption.
 * InitKeys must come first. Each deciphered byte then feeds UpdateKeys before the next byte's key
 * stream is taken.
 */
#include "ziplib/ZipCrypt.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ziplib {

uint32_t CrcStep(uint32_t crc, uint8_t byte) {
    static const z_crc_t* const table = get_crc_table();
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

uint32_t UpdateCRC(uint32_t crc, const uint8_t* data, size_t count) {
    // zlib keeps the register inverted on both sides of a call.
    uLong value = ~crc;
    while (count > 0) {
        // crc32 takes a uInt length, so larger buffers go in pieces.
        const auto piece = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
        value = crc32(value, data, piece);
        data += piece;
        count -= piece;
    }
    return ~static_cast<uint32_t>(value);
}

void TZipKeys::InitKeys(std::string_view password) {
    keys_[0] = 0x12345678;
    keys_[1] = 0x23456789;
    keys_[2] = 0x34567890;
    for (char c : password) UpdateKeys(static_cast<uint8_t>(c));
}

void TZipKeys::UpdateKeys(uint8_t plain) {
    keys_[0] = CrcStep(keys_[0], plain);
    // The product wraps modulo 2 to the 32nd through uint32_t arithmetic.
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813 + 1;
    keys_[2] = CrcStep(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
}

uint8_t TZipKeys::DecryptByte() const {
    const uint32_t t = (keys_[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>(((t * (t ^ 1)) & 0xFFFF) >> 8);
}

void TZipKeys::DecryptData(uint8_t* data, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The key update takes the deciphered byte, so these two steps must stay in this order.
        data[i] ^= DecryptByte();
        UpdateKeys(data[i]);
    }
}

uint8_t TZipKeys::DecryptHeader(std::string_view password, uint8_t* header) {
    InitKeys(password);
    DecryptData(header, kEncryptionHeaderSize);
    return header[kEncryptionHeaderSize - 1];
}

}  // namespace ziplib
