#pragma once

#include <windows.h>

#include <cstddef>
#include <span>
#include <string_view>

namespace framework {

// A picture stored as a BMP file in a zlib stream (framework/DeflatedBmpReader.h)
// as the device-independent bitmap LoadImage would have made of the file
// (LR_CREATEDIBSECTION): the headers are checked first, then the pixel rows
// are inflated straight into the bitmap's bits, so the picture shows pixel
// for pixel as the file.
//
// Returns the bitmap, which the caller owns; throws std::runtime_error
// naming `subject` when the stream is damaged, does not hold such a file or
// holds more or less than its pixels, and Win32Error when the bitmap cannot
// be made.
HBITMAP CreateBitmapFromDeflatedBmp(std::span<const std::byte> stream, std::string_view subject);

}  // namespace framework
