/*
 * Tests the PNG encoder and the colour quantizer. Chunks splits an encoded file into its chunks,
 * and Inflate joins the IDAT data and decompresses it with zlib. The tests can then compare the
 * header, palette, CRCs and filtered rows against the pixels they fed in. The octree test checks
 * that palettes stay exact for a few colours and are reduced to at most 256 otherwise.
 */
#include "crashreport/screenshot/EOctree.h"
#include "crashreport/screenshot/EPNGWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace crashreport {
namespace {

struct Chunk {
    std::string type;
    std::string data;
    uint32_t crc;
};

// Reads a big-endian 32-bit value, the way PNG stores chunk lengths and header fields.
uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

std::vector<Chunk> Chunks(const std::string& png) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the 12 bytes
    // of overhead; a trailing fragment shorter than that is ignored.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = U32(png, at);
        chunks.push_back({png.substr(at + 4, 4), png.substr(at + 8, length), U32(png, at + 8 + length)});
        at += 12 + length;
    }
    return chunks;
}

// The rows as zlib gives them back from the IDAT chunks.
std::string Inflate(const std::vector<Chunk>& chunks, size_t size) {
    std::string compressed;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT") compressed += chunk.data;
    }
    // size must be at least the inflated length, or uncompress fails and the EXPECT reports it.
    std::string rows(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size())),
              Z_OK);
    rows.resize(length);
    return rows;
}

TEST(PNGWriterTest, CRC32) {
    EXPECT_EQ(PNGCrc32("IEND"), 0xAE426082u);
    // "123456789" giving 0xCBF43926 is the standard CRC-32 check value; the next line shows that
    // the second argument continues a running CRC over split input.
    EXPECT_EQ(PNGCrc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(PNGCrc32("6789", PNGCrc32("12345")), 0xCBF43926u);
}

TEST(PNGWriterTest, WritesRowsOfExactlyTheWidth) {
    for (uint32_t width : {1u, 3u, 5u, 8u, 203u}) {
        SCOPED_TRACE(width);
        const uint32_t height = 3;
        // Rounds the row stride up to a multiple of 4: width 5 gives 8, and width 203 gives 204.
        const size_t stride = (width + 3) & ~3u;
        std::vector<uint8_t> pixels(stride * height, 0xEE);  // padding never reaches the file
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) pixels[y * stride + x] = static_cast<uint8_t>(x + y);
        }
        TPNGPalette palette{};
        palette[1] = {1, 2, 3};
        std::string png;
        WritePNGImage(png, width, height, palette, pixels.data(), stride);
        const auto chunks = Chunks(png);
        ASSERT_EQ(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(chunks[0].data.size(), 13u);
        EXPECT_EQ(U32(chunks[0].data, 0), width);
        // Bit depth 8 and colour type 3 (palette), then zero for the compression, filter and
        // interlace methods.
        EXPECT_EQ(chunks[0].data.substr(8), std::string("\x08\x03\x00\x00\x00", 5));
        EXPECT_EQ(chunks[1].type, "PLTE");
        // 768 bytes is 256 RGB entries, so the full palette is always written; entry 1 starts at
        // byte 3.
        EXPECT_EQ(chunks[1].data.size(), 768u);
        EXPECT_EQ(chunks[1].data.substr(3, 3), "\x01\x02\x03");
        EXPECT_EQ(chunks[3].type, "IEND");
        EXPECT_EQ(chunks[3].crc, 0xAE426082u);
        // A PNG CRC covers the chunk type followed by its data.
        for (const Chunk& chunk : chunks) EXPECT_EQ(chunk.crc, PNGCrc32(chunk.data, PNGCrc32(chunk.type)));
        std::string expected;
        for (uint32_t y = 0; y < height; ++y) {
            // Each row begins with filter type 0 and then exactly width bytes; with width 3 and y
            // 1 the row is 00 01 02 03.
            expected += '\0';
            for (uint32_t x = 0; x < width; ++x) expected += static_cast<char>(x + y);
        }
        // The 16 extra bytes leave room for a little surplus output, which then shows up as a
        // mismatch.
        EXPECT_EQ(Inflate(chunks, expected.size() + 16), expected);
    }
}

TEST(PNGWriterTest, SplitsLongDataIntoFullIDATChunks) {
    const uint32_t width = 1024, height = 1024;
    std::vector<uint8_t> pixels(width * height);
    std::mt19937 random(7);
    // Random bytes barely compress, so the data has to span several IDAT chunks.
    for (uint8_t& pixel : pixels) pixel = static_cast<uint8_t>(random());
    std::string png;
    WritePNGImage(png, width, height, TPNGPalette{}, pixels.data(), width);
    const auto chunks = Chunks(png);
    std::vector<size_t> idat;
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "IDAT") idat.push_back(chunk.data.size());
    }
    ASSERT_GE(idat.size(), 4u);
    // Every IDAT chunk but the last is exactly kIDATChunkSize long.
    for (size_t i = 0; i + 1 < idat.size(); ++i) EXPECT_EQ(idat[i], kIDATChunkSize);
    EXPECT_LT(idat.back(), kIDATChunkSize);
    EXPECT_GT(idat.back(), 0u);
    const std::string rows = Inflate(chunks, (width + 1) * height);
    ASSERT_EQ(rows.size(), (width + 1) * height);
    EXPECT_EQ(static_cast<uint8_t>(rows[1 + 5]), pixels[5]);
    // Row 1023 starts at 1025 * 1023; one more byte skips its filter byte, and 1023 more reach the
    // last pixel.
    EXPECT_EQ(static_cast<uint8_t>(rows[(width + 1) * 1023 + 1 + 1023]), pixels.back());
}

TEST(OctreeTest, QuantizesToAtMost256Colors) {
    TOctreeQuantizer single;
    for (int i = 0; i < 1000; ++i) single.AddColor(10, 20, 30);
    EXPECT_EQ(single.LeafCount(), 1u);
    EXPECT_EQ(single.Palette(), (std::vector<TPNGColor>{{10, 20, 30}}));

    // Few colours stay exact, in tree order.
    TOctreeQuantizer few;
    for (const TPNGColor& c : std::vector<TPNGColor>{{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {0, 0, 255}}) {
        few.AddColor(c[0], c[1], c[2]);
    }
    // The duplicate blue is merged, and the palette comes back in tree order, not in the order the
    // colours were added.
    EXPECT_EQ(few.Palette(), (std::vector<TPNGColor>{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}));

    TOctreeQuantizer many;
    std::mt19937 random(3);
    for (int i = 0; i < 100000; ++i) {
        many.AddColor(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()));
    }
    EXPECT_LE(many.LeafCount(), 256u);
    // 100000 random colours must be reduced, but not so far that fewer than 65 remain.
    EXPECT_GT(many.LeafCount(), 64u);
    EXPECT_EQ(many.Palette().size(), many.LeafCount());

}

}  // namespace
}  // namespace crashreport
