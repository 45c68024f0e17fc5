/*
 * Reads a BMP file out of a zlib stream in two steps on one z_stream. The constructor starts zlib,
 * inflates exactly the 54 header bytes and checks them. InflatePixels then inflates exactly
 * PixelBytes() more and requires the stream to end there. Take performs both steps and Refuse
 * turns each problem into an exception naming the subject. Inflation ends the zlib stream when the
 * reader goes, even if the constructor throws after inflateInit.
 */
#include "framework/DeflatedBmpReader.h"

#include "framework/ByteReader.h"

#include <climits>
#include <stdexcept>

namespace framework {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
constexpr uint32_t kUncompressed = 0;  // BI_RGB

}  // namespace

DeflatedBmpReader::DeflatedBmpReader(std::span<const std::byte> stream, std::string_view subject)
    : subject_(subject) {
    // avail_in is a uInt, so a longer stream could not be given to zlib in one piece.
    if (stream.size() > UINT_MAX) Refuse("the picture's stream is too long");
    z_stream& z = inflation_.stream;
    // zlib declares next_in non-const, but it only reads the input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    if (inflateInit(&z) != Z_OK) Refuse("zlib cannot start inflating");
    // Set only after inflateInit succeeds, so that inflateEnd runs only on a started stream.
    inflation_.started = true;

    std::byte headers[kHeadersSize];
    // More follows the headers, so the stream need not end here.
    Take(headers, false);
    ByteReader file(headers);
    const bool isBmp = file.u8() == 'B' && file.u8() == 'M';
    file.skip(8);  // file size and the reserved words
    const uint32_t pixelsOffset = file.u32();
    header_.size = file.u32();
    header_.width = static_cast<int32_t>(file.u32());
    header_.height = static_cast<int32_t>(file.u32());
    header_.planes = file.u16();
    header_.bitCount = file.u16();
    header_.compression = file.u32();
    header_.sizeImage = file.u32();
    header_.xPelsPerMeter = static_cast<int32_t>(file.u32());
    header_.yPelsPerMeter = static_cast<int32_t>(file.u32());
    header_.clrUsed = file.u32();
    header_.clrImportant = file.u32();
    // The pixels must start right after the two headers: the next inflated bytes are then the
    // pixel rows, with nothing to skip.
    if (!isBmp || pixelsOffset != kHeadersSize || header_.size != kInfoHeaderSize) {
        Refuse("not a BMP file with one BITMAPINFOHEADER");
    }
    // A positive height means rows stored bottom-up, because a negative height would mean
    // top-down.
    if (header_.width <= 0 || header_.width > kMaxDeflatedBitmapSide || header_.height <= 0 ||
        header_.height > kMaxDeflatedBitmapSide || header_.planes != 1 ||
        (header_.bitCount != 24 && header_.bitCount != 32) || header_.compression != kUncompressed ||
        header_.clrUsed != 0) {
        Refuse("not an uncompressed bottom-up 24- or 32-bit picture of at most 4096 pixels a side");
    }
}

size_t DeflatedBmpReader::PixelBytes() const {
    // Each row is rounded up to four bytes. A 3-pixel 24-bit row is 9 bytes, and (9 + 3) & ~3
    // gives 12. At most 4096 * 4 * 4096 bytes, or 64 MB.
    const size_t stride = (static_cast<size_t>(header_.width) * header_.bitCount / 8 + 3) & ~size_t{3};
    return stride * static_cast<size_t>(header_.height);
}

void DeflatedBmpReader::InflatePixels(std::span<std::byte> pixels) {
    // A buffer of another size is the caller's error, not the stream's, hence logic_error.
    if (pixels.size() != PixelBytes()) throw std::logic_error("DeflatedBmpReader: the pixels' buffer has another size");
    Take(pixels, true);
}

void DeflatedBmpReader::Take(std::span<std::byte> out, bool last) {
    z_stream& z = inflation_.stream;
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH with exactly the bytes wanted. Z_BUF_ERROR or Z_OK only say that output or input
    // ran out, and the checks below decide which.
    const int result = inflate(&z, Z_FINISH);
    if (result != Z_STREAM_END && result != Z_BUF_ERROR && result != Z_OK) {
        Refuse(std::string("damaged picture stream (zlib: ") + (z.msg ? z.msg : "error") + ")");
    }
    // Room left in the output means the input ran out before `out` was full.
    if (z.avail_out != 0) Refuse("the picture's stream ends before its pixels do");
    // For the pixels, anything but Z_STREAM_END means data follows them.
    if (last && result != Z_STREAM_END) Refuse("the picture's stream holds more than its pixels");
}

void DeflatedBmpReader::Refuse(std::string_view why) const {
    throw std::runtime_error(subject_ + ": " + std::string(why));
}

}  // namespace framework
