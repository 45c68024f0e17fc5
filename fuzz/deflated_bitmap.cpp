// The installer's pictures: a BMP file in a zlib stream, its headers checked,
// its pixel rows inflated into a buffer of their size. Checked against zlib's
// uncompress and a reading of the headers of its own: the reader takes a
// stream exactly when the file is such a picture and the stream ends with its
// pixels, and then gives the file's pixels.
#include "framework/DeflatedBmpReader.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kHeadersSize = 54;
constexpr size_t kMostPixelBytes = size_t{framework::kMaxDeflatedBitmapSide} * framework::kMaxDeflatedBitmapSide * 4;

uint32_t Field(const uint8_t* at, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= uint32_t{at[i]} << (8 * i);
    return value;
}

// The pixel bytes of the picture these headers describe; 0 when they
// describe no picture the installer carries.
size_t PixelBytesOf(const uint8_t* headers) {
    const auto side = [](uint32_t value) { return value >= 1 && value <= framework::kMaxDeflatedBitmapSide; };
    const uint32_t width = Field(headers + 18, 4), height = Field(headers + 22, 4), bits = Field(headers + 28, 2);
    const bool picture = headers[0] == 'B' && headers[1] == 'M' && Field(headers + 10, 4) == kHeadersSize &&
                         Field(headers + 14, 4) == 40 && side(width) && side(height) && Field(headers + 26, 2) == 1 &&
                         (bits == 24 || bits == 32) && Field(headers + 30, 4) == 0 && Field(headers + 46, 4) == 0;
    return picture ? (width * bits / 8 + 3) / 4 * 4 * size_t{height} : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Kept between runs (a picture may take 64 MB); each run's pixels end
    // where the buffer does, so a write past them is caught.
    static std::vector<std::byte> pixelBuffer(kMostPixelBytes);
    static std::vector<uint8_t> reference(kHeadersSize + kMostPixelBytes + 1);

    const std::span<const std::byte> stream(reinterpret_cast<const std::byte*>(data), size);
    std::span<std::byte> pixels;
    bool taken = false;
    try {
        framework::DeflatedBmpReader reader(stream, "picture");
        pixels = std::span(pixelBuffer).last(reader.PixelBytes());
        reader.InflatePixels(pixels);
        taken = true;
    } catch (const std::runtime_error&) {
    }

    uLongf length = kHeadersSize;
    const int headersCode = uncompress(reference.data(), &length, data, size);
    const size_t pixelBytes =
        (headersCode == Z_OK || headersCode == Z_BUF_ERROR) && length == kHeadersSize ? PixelBytesOf(reference.data())
                                                                                      : 0;
    bool picture = false;
    if (pixelBytes > 0) {
        length = kHeadersSize + pixelBytes + 1;  // one more tells a longer stream
        picture = uncompress(reference.data(), &length, data, size) == Z_OK && length == kHeadersSize + pixelBytes;
    }
    if (taken != picture) __builtin_trap();
    if (taken && (pixels.size() != pixelBytes ||
                  std::memcmp(pixels.data(), reference.data() + kHeadersSize, pixelBytes) != 0)) {
        __builtin_trap();
    }
    return 0;
}
