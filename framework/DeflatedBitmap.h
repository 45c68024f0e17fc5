#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace framework {

// The program's pictures are stored as BMP files in zlib streams: a 24-bit
// picture of drawn shapes and gradients deflates to a few per cent of its
// size. The file's headers are inflated first and checked: one
// BITMAPINFOHEADER right after the file header, 24 or 32 bits a pixel, not
// compressed, no palette, rows bottom-up, at most kMaxDeflatedBitmapSide
// pixels a side.
// Then the pixel rows are inflated straight into the bits of a new
// device-independent bitmap, the one LoadImage would have made of the file
// (LR_CREATEDIBSECTION), so the picture shows pixel for pixel as the file.
//
// Returns the bitmap, which the caller owns; throws std::runtime_error
// naming `subject` when the stream is damaged, does not hold such a file or
// holds more or less than its pixels, and Win32Error when the bitmap cannot
// be made.
inline constexpr int kMaxDeflatedBitmapSide = 4096;

HBITMAP CreateBitmapFromDeflatedBmp(std::span<const std::byte> stream, std::string_view subject);

}  // namespace framework
