#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace crashreport {

using MD5Hash = std::array<uint8_t, 16>;

// CRC-16 with the XMODEM parameters (polynomial 0x1021, most significant bit
// first, initial value 0, no final XOR); 0 for an empty text. It identifies
// exceptions, so its values must never change.
uint16_t GetCRC16(std::string_view text);

// RFC 1321 MD5 of a whole buffer, in the digest's standard byte order. The
// one MD5 of the program: the crash reporter and the database codec share it.
void MD5Digest(MD5Hash& digest, const void* data, uint32_t count);
MD5Hash MD5Digest(std::span<const uint8_t> data);

}  // namespace crashreport
