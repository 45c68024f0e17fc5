/*
 * Checks the Base64 codec three ways: fixed vectors in both directions, a round trip over every
 * byte value at three lengths, and a set of malformed texts that must decode to an empty string.
 * Each case runs under SCOPED_TRACE, so a failure names its input.
 */
#include "crashreport/codecs/EBase64.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

TEST(Base64Test, MatchesTheRfc4648Vectors) {
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(Base64EncodeString(c.bytes), c.text);
        EXPECT_EQ(Base64DecodeString(c.text), c.bytes);
    }
    EXPECT_EQ(Base64EncodeBuffer("user:pass", 9), "dXNlcjpwYXNz");
}

TEST(Base64Test, RoundTripsEveryByteValue) {
    std::string bytes;
    // The bytes run from 255 down to 0, so every prefix taken below starts with high, non-ASCII
    // values.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(255 - i);
    // The lengths leave remainders 2, 0 and 1 after division by 3, so the encodings end in one
    // "=", none and two "=" respectively.
    for (size_t length : {254, 255, 256}) {
        SCOPED_TRACE(length);
        const std::string text = Base64EncodeString(bytes.substr(0, length));
        // Four characters for each started group of three bytes, padding included: 256 bytes give
        // (258 / 3) * 4 = 344 characters.
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(Base64DecodeString(text), bytes.substr(0, length));
    }
}

TEST(Base64Test, RejectsTextsThatAreNoBase64) {
    const char* cases[] = {
        "Zm9",                  // length not a multiple of 4
        "Zm9vY",
        "Zm\xD6\xD0",           // code page 936 bytes, beyond any 7-bit table
        "\x80\x80\x80\x80",
        "\xFF\xFFZm9v",
        "Zm 9",
        "Zm9v\r\nYm",
        "Z=9v",                 // "=" other than as final padding
        "Zg==Zg==",
        "Z===",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        // A rejected text gives an empty result, so these cases can't be told apart from decoding
        // "" by the result alone.
        EXPECT_EQ(Base64DecodeString(text), "");
    }
}

}  // namespace
}  // namespace crashreport
