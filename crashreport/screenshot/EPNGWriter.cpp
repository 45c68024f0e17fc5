/*
 * Writes palette PNG files into a string. WritePNGImage appends the signature and the IHDR and
 * PLTE chunks, then feeds every row through IDATWriter. IDATWriter is a zlib deflate stream whose
 * fixed-size output buffer is written out as an IDAT chunk each time it fills, and once more at
 * the end. WritePNGChunk frames each chunk with its length and a CRC from PNGCrc32.
 */
#include "crashreport/screenshot/EPNGWriter.h"

#include <zlib.h>

#include <stdexcept>
#include <vector>

namespace crashreport {
namespace {

// The 256-entry lookup table of the reflected CRC-32, built once on first use.
const std::array<uint32_t, 256>& CrcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Big-endian, as PNG stores numbers: 0x0000012C gives the bytes 00 00 01 2C.
void AppendU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A deflate stream whose output goes out as IDAT chunks.
class IDATWriter {
public:
    explicit IDATWriter(std::string& out) : out_(out), buffer_(kIDATChunkSize) {
        if (deflateInit(&stream_, 9) != Z_OK) throw std::runtime_error("PNG: deflateInit failed");
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
    }
    ~IDATWriter() { deflateEnd(&stream_); }
    IDATWriter(const IDATWriter&) = delete;
    IDATWriter& operator=(const IDATWriter&) = delete;

    void Write(const uint8_t* data, size_t size) {
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        while (stream_.avail_in > 0) Deflate(Z_NO_FLUSH);
    }

    // Z_FINISH is repeated until zlib reports the stream end, because one call may fill the buffer
    // first. Whatever is left in the buffer then becomes the last, shorter IDAT chunk.
    void Finish() {
        while (Deflate(Z_FINISH) != Z_STREAM_END) {
        }
        const size_t used = buffer_.size() - stream_.avail_out;
        if (used > 0) Emit(used);
    }

private:
    int Deflate(int flush) {
        const int result = deflate(&stream_, flush);
        // Z_BUF_ERROR only means that no progress was possible on this call, so it is not treated
        // as a failure.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            throw std::runtime_error("PNG: deflate failed");
        }
        // A full buffer becomes one IDAT chunk of exactly kIDATChunkSize bytes and is reset before
        // deflate continues.
        if (stream_.avail_out == 0) Emit(buffer_.size());
        return result;
    }

    void Emit(size_t size) {
        WritePNGChunk(out_, "IDAT", std::string_view(reinterpret_cast<const char*>(buffer_.data()), size));
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<uInt>(buffer_.size());
    }

    std::string& out_;
    std::vector<Bytef> buffer_;
    z_stream stream_{};
};

}  // namespace

uint32_t PNGCrc32(std::string_view data, uint32_t crc) {
    const auto& table = CrcTable();
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (char byte : data) c = table[(c ^ static_cast<uint8_t>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void WritePNGChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendU32(out, static_cast<uint32_t>(data.size()));
    out += type;
    out += data;
    // The CRC over type and data is computed as the CRC of the type, continued over the data.
    AppendU32(out, PNGCrc32(data, PNGCrc32(type)));
}

void WritePNGImage(std::string& out, uint32_t width, uint32_t height, const TPNGPalette& palette,
                   const uint8_t* pixels, size_t stride) {
    out += "\x89PNG\r\n\x1A\n";
    std::string header;
    AppendU32(header, width);
    AppendU32(header, height);
    header += std::string("\x08\x03\x00\x00\x00", 5);
    WritePNGChunk(out, "IHDR", header);
    std::string colors;
    for (const TPNGColor& color : palette) colors.append(reinterpret_cast<const char*>(color.data()), 3);
    // PLTE always holds all 256 entries, 768 bytes, including unused ones left at zero.
    WritePNGChunk(out, "PLTE", colors);
    IDATWriter idat(out);
    const uint8_t filter = 0;
    for (uint32_t y = 0; y < height; ++y) {
        // Each row is preceded by its filter byte. All rows go into one deflate stream, so chunk
        // boundaries can fall anywhere within a row.
        idat.Write(&filter, 1);
        idat.Write(pixels + y * stride, width);
    }
    idat.Finish();
    WritePNGChunk(out, "IEND", {});
}

}  // namespace crashreport
