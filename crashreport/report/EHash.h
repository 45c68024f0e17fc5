#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace crashreport {

using MD5Hash = std::array<uint8_t, 16>;

// RFC 1321 MD5 of a whole buffer, in the digest's standard byte order. The
// one MD5 of the program: the crash reporter and the database codec share it.
void MD5Digest(MD5Hash& digest, const void* data, uint32_t count);
MD5Hash MD5Digest(std::span<const uint8_t> data);

}  // namespace crashreport
