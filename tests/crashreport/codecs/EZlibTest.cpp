/*
 * Tests DecompressBuffer, which inflates a zlib stream up to a byte limit and throws EZLibError
 * when it can't. Compress makes level-9 streams with zlib itself. Inflate wraps DecompressBuffer
 * with a default limit of 1 << 20 bytes and returns a string. The cases cover compression ratios
 * from none to huge, damaged or cut streams, and limits just below and at the output size.
 */
#include "crashreport/codecs/EZlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace crashreport {
namespace {

std::string Compress(const std::string& data) {
    // compressBound gives the worst case; compress2 writes the real size back into size, and
    // resize trims to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), 9),
              Z_OK);
    out.resize(size);
    return out;
}

std::string Inflate(const std::string& compressed, size_t limit = 1 << 20) {
    const std::vector<uint8_t> out = DecompressBuffer(compressed.data(), compressed.size(), limit);
    return std::string(out.begin(), out.end());
}

TEST(DecompressBufferTest, InflatesWholeBuffersOfAnyRatio) {
    std::string mixed;
    // i * 7919 stays below 2^31 for i < 70000, and % 251 keeps each byte within 0 to 250.
    for (int i = 0; i < 70000; ++i) mixed += static_cast<char>((i * 7919) % 251);
    const std::string cases[] = {
        "",
        "x",
        std::string(10000, 'a'),    // 10,000 bytes from a tiny input: many steps of 256
        std::string(300000, '\0'),
        mixed,
    };
    for (const std::string& data : cases) {
        SCOPED_TRACE(data.size());
        const std::string compressed = Compress(data);
        EXPECT_EQ(Inflate(compressed), data);
    }
}

TEST(DecompressBufferTest, DamagedInputIsReportedNotTruncated) {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += static_cast<char>(i * 31 % 256);
    const std::string compressed = Compress(data);

    std::string corrupt = compressed;
    // Byte 2 is the first data byte after the 2-byte zlib header.
    corrupt[2] ^= 0x55;
    std::string badCheck = compressed;
    // The last byte belongs to the Adler-32 trailer, so the data inflates but the check fails.
    badCheck.back() ^= 0x01;
    // The message tells a cut stream from damaged data, never a result that
    // is only shorter.
    const struct {
        const char* name;
        std::string input;
        const char* error;
    } cases[] = {
        {"truncated", compressed.substr(0, compressed.size() / 2), "compressed data ends early"},
        {"cut inside the header", compressed.substr(0, 10), "compressed data ends early"},
        {"last byte missing", compressed.substr(0, compressed.size() - 1), "compressed data ends early"},
        {"corrupt", corrupt, "data error"},
        {"wrong check value", badCheck, "data error"},
        {"no zlib header", "plain text", "data error"},
        {"empty", "", "compressed data ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Inflate(c.input);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const EZLibError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(DecompressBufferTest, StopsAtTheLimitNotAtTheEndOfAStream) {
    const std::string data(100000, 'z');
    const std::string compressed = Compress(data);
    // A limit equal to the output size is accepted, so only output beyond the limit throws.
    EXPECT_EQ(Inflate(compressed, data.size()), data) << "a stream exactly as long as the limit";
    // Every limit below 100,000 must throw with the limit in the message: limit 256 gives
    // "inflated data is longer than 256 bytes". The values 255, 256 and 257 sit around one
    // 256-byte step, and 0 rejects any output.
    for (const size_t limit : {size_t{0}, size_t{1}, data.size() - 1, size_t{255}, size_t{256}, size_t{257}}) {
        SCOPED_TRACE(limit);
        try {
            Inflate(compressed, limit);
            ADD_FAILURE() << "nothing was thrown";
        } catch (const EZLibError& e) {
            EXPECT_EQ(std::string(e.what()), "inflated data is longer than " + std::to_string(limit) + " bytes");
        }
    }
}

}  // namespace
}  // namespace crashreport
