#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// An 8-bit palette PNG writer: signature, IHDR (colour type 3), a PLTE of 256
// entries, the rows (filter 0) deflated at level 9 into IDAT chunks of at
// most kIDATChunkSize bytes, IEND. Chunks carry their own CRC-32.
namespace crashreport {

using TPNGColor = std::array<uint8_t, 3>;  // red, green, blue
using TPNGPalette = std::array<TPNGColor, 256>;

// The largest IDAT chunk written; longer data is split into chunks of
// exactly this size and a last, shorter one.
inline constexpr size_t kIDATChunkSize = 0x3FFFF;

// CRC-32 of PNG (reflected polynomial 0xEDB88320, initial value and final
// complement 0xFFFFFFFF), continued from `crc` (0 to start).
uint32_t PNGCrc32(std::string_view data, uint32_t crc = 0);

// Length, type, data and CRC over type and data.
void WritePNGChunk(std::string& out, std::string_view type, std::string_view data);

// The image whose row y (0 = top) is the `width` palette indexes at
// `pixels` + y * `stride`. Throws std::runtime_error when zlib fails.
void WritePNGImage(std::string& out, uint32_t width, uint32_t height, const TPNGPalette& palette,
                   const uint8_t* pixels, size_t stride);

}  // namespace crashreport
