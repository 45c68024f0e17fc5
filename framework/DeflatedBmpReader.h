#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// The program's pictures are stored as BMP files in zlib streams: a 24-bit
// picture of drawn shapes and gradients deflates to a few per cent of its
// size. This reader inflates such a stream in two steps, so that the pixels
// go straight where the caller wants them (framework/DeflatedBitmap.h puts
// them into a device-independent bitmap):
//
// - The constructor inflates the file's headers and checks them: one
//   BITMAPINFOHEADER right after the file header, 24 or 32 bits a pixel,
//   not compressed, no palette, rows bottom-up, at most
//   kMaxDeflatedBitmapSide pixels a side.
// - InflatePixels then inflates the pixel rows, each padded to four bytes,
//   and checks that the stream ends with them.
//
// Both throw std::runtime_error naming `subject` when the stream is
// damaged, does not hold such a file or holds more or less than its pixels.
inline constexpr int kMaxDeflatedBitmapSide = 4096;

// The file's BITMAPINFOHEADER, field by field.
struct BmpInfoHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};

class DeflatedBmpReader {
public:
    DeflatedBmpReader(std::span<const std::byte> stream, std::string_view subject);
    DeflatedBmpReader(const DeflatedBmpReader&) = delete;
    DeflatedBmpReader& operator=(const DeflatedBmpReader&) = delete;

    const BmpInfoHeader& InfoHeader() const { return header_; }
    // The bytes of the padded pixel rows: at most 64 MB.
    size_t PixelBytes() const;
    // Inflates the pixel rows into `pixels`, which holds PixelBytes() bytes.
    void InflatePixels(std::span<std::byte> pixels);

private:
    // The zlib stream, ended with its owner.
    struct Inflation {
        z_stream stream{};
        bool started = false;
        Inflation() = default;
        Inflation(const Inflation&) = delete;
        Inflation& operator=(const Inflation&) = delete;
        ~Inflation() {
            if (started) inflateEnd(&stream);
        }
    };

    // Inflates exactly `out.size()` bytes; `last` says the stream must end
    // there.
    void Take(std::span<std::byte> out, bool last);
    [[noreturn]] void Refuse(std::string_view why) const;

    std::string subject_;
    Inflation inflation_;
    BmpInfoHeader header_;
};

}  // namespace framework
