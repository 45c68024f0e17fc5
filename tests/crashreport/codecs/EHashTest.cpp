/*
 * Tests MD5Digest against the standard suite and against lengths around the block boundary. It
 * also tests GetCRC16 against CRC-16/XMODEM check values. Hex writes each digest byte as two
 * lowercase digits, and MD5Hex hashes a string's bytes by pointer and length.
 */
#include "crashreport/codecs/EHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace crashreport {
namespace {

std::string Hex(const MD5Hash& digest) {
    std::string text;
    char buffer[3];
    for (uint8_t byte : digest) {
        std::snprintf(buffer, sizeof(buffer), "%02x", byte);
        text += buffer;
    }
    return text;
}

std::string MD5Hex(const std::string& message) {
    return Hex(MD5Digest({reinterpret_cast<const uint8_t*>(message.data()), message.size()}));
}

TEST(MD5DigestTest, MatchesTheRfc1321Suite) {
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(MD5Hex(c.message), c.digest);
    }
}

// At 55 bytes the 0x80 pad byte and the 8-byte length still fit in one 64-byte block. From 56 to
// 63 they spill into a second block, and 64 and 65 bytes start a second data block.
TEST(MD5DigestTest, PaddingThatSpillsIntoASecondBlock) {
    // Digests of runs of 'a' around the 56- and 64-byte block boundaries.
    const struct {
        size_t length;
        const char* digest;
    } cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(MD5Hex(std::string(c.length, 'a')), c.digest);
    }
}

TEST(CRC16Test, MatchesCrc16Xmodem) {
    std::string allBytes;
    // The first byte is zero, so the expected 0x7E55 holds only if GetCRC16 counts every byte by
    // length rather than stopping at a zero.
    for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
    const struct {
        std::string text;
        uint16_t crc;
    } cases[] = {
        {"", 0x0000},
        {"123456789", 0x31C3},
        {"A", 0x58E5},
        {"EAccessViolation\xB4\xED\xCE\xF3", 0xD549},  // code page 936 bytes count as they are
        {allBytes, 0x7E55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        EXPECT_EQ(GetCRC16(c.text), c.crc);
    }
}

}  // namespace
}  // namespace crashreport
