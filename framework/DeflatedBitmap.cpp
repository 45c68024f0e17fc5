#include "framework/DeflatedBitmap.h"

#include "framework/ByteReader.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

#include <zlib.h>

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace framework {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

[[noreturn]] void Refuse(std::string_view subject, std::string_view why) {
    throw std::runtime_error(std::string(subject) + ": " + std::string(why));
}

class Inflater {
public:
    Inflater(std::span<const std::byte> stream, std::string_view subject) : subject_(subject) {
        if (stream.size() > UINT_MAX) Refuse(subject_, "the picture's stream is too long");
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(stream.data()));
        stream_.avail_in = static_cast<uInt>(stream.size());
        if (inflateInit(&stream_) != Z_OK) Refuse(subject_, "zlib cannot start inflating");
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() { inflateEnd(&stream_); }

    // Inflates exactly `size` bytes into `out`; `last` says the stream must
    // end there.
    void Take(void* out, size_t size, bool last) {
        stream_.next_out = static_cast<Bytef*>(out);
        stream_.avail_out = static_cast<uInt>(size);
        const int result = inflate(&stream_, Z_FINISH);
        if (result != Z_STREAM_END && result != Z_BUF_ERROR && result != Z_OK) {
            Refuse(subject_, std::string("damaged picture stream (zlib: ") + (stream_.msg ? stream_.msg : "error") +
                                 ")");
        }
        if (stream_.avail_out != 0) Refuse(subject_, "the picture's stream ends before its pixels do");
        if (last && result != Z_STREAM_END) Refuse(subject_, "the picture's stream holds more than its pixels");
    }

private:
    std::string_view subject_;
    z_stream stream_{};
};

}  // namespace

HBITMAP CreateBitmapFromDeflatedBmp(std::span<const std::byte> stream, std::string_view subject) {
    Inflater inflater(stream, subject);
    std::byte headers[kHeadersSize];
    inflater.Take(headers, sizeof headers, false);

    ByteReader file(headers);
    const bool isBmp = file.u8() == 'B' && file.u8() == 'M';
    file.skip(8);  // file size and the reserved words
    const uint32_t pixelsOffset = file.u32();
    BITMAPINFO info{};
    BITMAPINFOHEADER& header = info.bmiHeader;
    header.biSize = file.u32();
    header.biWidth = static_cast<LONG>(file.u32());
    header.biHeight = static_cast<LONG>(file.u32());
    header.biPlanes = file.u16();
    header.biBitCount = file.u16();
    header.biCompression = file.u32();
    header.biSizeImage = file.u32();
    header.biXPelsPerMeter = static_cast<LONG>(file.u32());
    header.biYPelsPerMeter = static_cast<LONG>(file.u32());
    header.biClrUsed = file.u32();
    header.biClrImportant = file.u32();
    if (!isBmp || pixelsOffset != kHeadersSize || header.biSize != kInfoHeaderSize) {
        Refuse(subject, "not a BMP file with one BITMAPINFOHEADER");
    }
    if (header.biWidth <= 0 || header.biWidth > kMaxDeflatedBitmapSide || header.biHeight <= 0 ||
        header.biHeight > kMaxDeflatedBitmapSide || header.biPlanes != 1 ||
        (header.biBitCount != 24 && header.biBitCount != 32) || header.biCompression != BI_RGB ||
        header.biClrUsed != 0) {
        Refuse(subject, "not an uncompressed bottom-up 24- or 32-bit picture of at most 4096 pixels a side");
    }
    const size_t stride = (static_cast<size_t>(header.biWidth) * header.biBitCount / 8 + 3) & ~size_t{3};

    void* bits = nullptr;
    UniqueGdiObject bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap || bits == nullptr) throw Win32Error("CreateDIBSection", subject);
    inflater.Take(bits, stride * static_cast<size_t>(header.biHeight), true);
    return static_cast<HBITMAP>(bitmap.release());
}

}  // namespace framework
