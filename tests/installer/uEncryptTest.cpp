/*
 * Checks that Decrypt undoes tools::Encrypt. Values are enciphered byte by byte with a key that
 * rolls on from each output byte. They are then written as symbols of kCodeAlphabet, with the
 * least significant bits first, and each group of up to three bytes takes one more symbol than it
 * has bytes.
 */
#include "installer/uEncrypt.h"
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include <gtest/gtest.h>

#include <string>

namespace installer {
namespace {

// Covers the NUL byte and every byte above 0x7F in one value.
std::string AllByteValues() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes;
}

TEST(DecryptTest, RoundTripsEveryKindOfValue) {
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {
        {"empty", ""},
        {"one byte", "A"},
        {"two bytes", "AB"},
        {"three bytes", "ABC"},
        {"four bytes", "ABCD"},
        {"Chinese in code page 936", "\xB1\xA3\xB9\xFD\xB0\xE6"},  // 保过版
        {"all 256 byte values", AllByteValues()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tool's encoder builds the stored form, so the encoder and the decoder must agree.
        const std::string stored = tools::Encrypt(c.plain, kConfigurationKey);
        EXPECT_EQ(Decrypt(stored, kConfigurationKey), c.plain);
    }
}

TEST(DecryptTest, StoresEachGroupOfUpToThreeBytesAsOneMoreSymbol) {
    EXPECT_EQ(tools::Encrypt("", kConfigurationKey).size(), 0u);
    EXPECT_EQ(tools::Encrypt("a", kConfigurationKey).size(), 2u);
    EXPECT_EQ(tools::Encrypt("ab", kConfigurationKey).size(), 3u);
    EXPECT_EQ(tools::Encrypt("abc", kConfigurationKey).size(), 4u);
    // Four bytes are a group of three (four symbols) and a group of one (two symbols), so 6.
    EXPECT_EQ(tools::Encrypt("abcd", kConfigurationKey).size(), 6u);
}

TEST(DecryptTest, KeyRollsAcrossTheValue) {
    const std::string enciphered = tools::EncipherBytes("xx", kConfigurationKey);
    // Equal plain bytes differ once enciphered, because the key changes after each byte.
    EXPECT_NE(enciphered[0], enciphered[1]);
}

TEST(DecryptTest, WrongKeyDiffersFromTheFirstByte) {
    const std::string plain = "Aldenfor";
    const std::string stored = tools::Encrypt(plain, kConfigurationKey);
    const std::string wrong = Decrypt(stored, 12345);
    // The length depends only on the symbol count, so a wrong key still gives as many bytes. The
    // first byte depends on the key alone.
    ASSERT_EQ(wrong.size(), plain.size());
    EXPECT_NE(wrong[0], plain[0]);
}

TEST(DecryptTest, DecipherMatchesTheRollingKeyByHand) {
    // First byte: 0x41 XOR (38611 shr 8 = 150 = 0x96) = 0xD7; next key from it.
    const std::string enciphered = tools::EncipherBytes("AA", kConfigurationKey);
    EXPECT_EQ(static_cast<uint8_t>(enciphered[0]), 0xD7);
    // The cast wraps the key update modulo 65536.
    const uint16_t next = static_cast<uint16_t>((0xD7 + 38611) * 36241 + 17389);
    EXPECT_EQ(static_cast<uint8_t>(enciphered[1]), 0x41 ^ (next >> 8));
}

TEST(DecodeTextTest, GroupsCarryTheLeastSignificantBitsFirst) {
    const std::string symbols{kCodeAlphabet[1], kCodeAlphabet[2], kCodeAlphabet[0], kCodeAlphabet[0]};
    // 1 + 2*64 = 129 -> bytes 0x81, 0x00, 0x00.
    EXPECT_EQ(DecodeGroup(symbols), std::string("\x81\0\0", 3));
    // Dropping the top symbol drops the top byte: k + 1 symbols yield k bytes.
    EXPECT_EQ(DecodeGroup(symbols.substr(0, 3)), std::string("\x81\0", 2));
    EXPECT_EQ(DecodeGroup(symbols.substr(0, 2)), std::string("\x81", 1));
}

TEST(DecodeTextTest, LoneTrailingSymbolAddsNothing) {
    const std::string stored = tools::Encrypt("abc", kConfigurationKey);
    // One trailing symbol holds six bits, too few for a byte, so it is dropped.
    EXPECT_EQ(DecodeText(stored + kCodeAlphabet[5]), DecodeText(stored));
    EXPECT_EQ(DecodeGroup(std::string(1, kCodeAlphabet[5])), "");
}

}  // namespace
}  // namespace installer
