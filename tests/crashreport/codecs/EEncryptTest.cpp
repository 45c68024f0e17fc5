/*
 * Tests the TEA cipher keyed by a password: known block answers, decryption of fixed buffers,
 * decryption of buffers of every length from 0 to 40, and rekeying. EncryptForTest chains blocks
 * from TTEACipher::kInitialVector and XORs a short tail with the enciphered last chain block, so
 * DecryptBuffer passes only if it undoes exactly that. Hex and FromHex turn bytes into lowercase
 * hex and back, so results compare as readable strings.
 */
#include "crashreport/codecs/EEncrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace crashreport {
namespace {

using Block = TTEACipher::Block;

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // High nibble first, then low, so byte 0x5b becomes "5b".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

std::string Hex(const Block& block) { return Hex(block.data(), block.size()); }

std::string FromHex(const std::string& hex) {
    std::string bytes;
    // Two digits per byte; an odd trailing digit is dropped because i + 1 < size fails, and ""
    // gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Known answers worked out apart from this code from the cipher's round
// function: y += (z << 4) + (z ^ K0) + ((z >> 5) ^ sum) + K1, then
// z += (y << 4) + (y ^ K2) + ((y >> 5) ^ sum) + K3, 32 cycles, big-endian
// halves, key = MD5 of the password read as big-endian words.
TEST(TEACipherTest, BlocksMatchKnownAnswers) {
    const struct {
        const char* password;
        Block plain;
        const char* cipher;
    } cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0}, "14c81d62b75bf9c6"},
        {"", {1, 2, 3, 4, 5, 6, 7, 8}, "5b87c1158c258032"},
        {"Ravelin", {0, 0, 0, 0, 0, 0, 0, 0}, "bee9bc809cac5c38"},
        {"Ravelin", {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}, "e497799211bfad2b"},
        {"password", {1, 2, 3, 4, 5, 6, 7, 8}, "a578517003ae2668"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " " + Hex(c.plain));
        // The key is derived from the password at construction, so each case builds its own
        // cipher.
        const TTEACipher cipher(c.password);
        const Block enciphered = cipher.TEAEncipherBlock(c.plain);
        EXPECT_EQ(Hex(enciphered), c.cipher);
        // Deciphering the result must give back the plain block, which checks the two directions
        // against each other.
        EXPECT_EQ(cipher.TEADecipherBlock(enciphered), c.plain);
    }
}

TEST(TEACipherTest, DecryptsKnownBuffers) {
    const TTEACipher cipher("Ravelin");
    const struct {
        const char* cipherHex;
        const char* plain;
    } cases[] = {
        {"d2ef78a35b", "TForm"},  // shorter than a block: the enciphered IV is the key stream
        {"08fba85812b04ba345eb5d7a63f625308d2b219f7fcd", "TMainForm.Button1Click"},  // two blocks and a tail
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        const std::string cipherText = FromHex(c.cipherHex);
        // The output is as long as the input, since a tail shorter than a block is decrypted
        // without padding.
        std::string plain(cipherText.size(), '\0');
        cipher.DecryptBuffer(cipherText.data(), plain.data(), cipherText.size());
        EXPECT_EQ(plain, c.plain);
    }
}

// CBC encryption, which the program never needs, written here only to make
// cipher texts of every length for DecryptBuffer.
std::string EncryptForTest(const TTEACipher& cipher, const std::string& plain) {
    std::string out;
    Block chain = TTEACipher::kInitialVector;
    // Only whole 8-byte blocks are chained: 22 bytes give 16, leaving a 6-byte tail, as in the
    // two-blocks-and-a-tail buffer above.
    const size_t whole = plain.size() / 8 * 8;
    for (size_t offset = 0; offset < whole; offset += 8) {
        Block block;
        for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(plain[offset + i]) ^ chain[i];
        chain = cipher.TEAEncipherBlock(block);
        out.append(reinterpret_cast<const char*>(chain.data()), 8);
    }
    // Under 8 bytes no block was chained, so the key stream is the enciphered initial vector
    // itself.
    const Block keyStream = cipher.TEAEncipherBlock(chain);
    for (size_t i = whole; i < plain.size(); ++i) out += static_cast<char>(plain[i] ^ keyStream[i - whole]);
    return out;
}

TEST(TEACipherTest, DecryptsEveryLengthInPlaceAndEachCallStartsAfresh) {
    const TTEACipher cipher("a longer password \xC3\xDC\xC2\xEB");
    std::string plain;
    for (int length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        const std::string cipherText = EncryptForTest(cipher, plain);
        ASSERT_EQ(cipherText.size(), plain.size());
        std::string buffer = cipherText;
        // Passing one buffer as both input and output checks in-place decryption. Reusing one
        // cipher for every length checks that no chain state carries over from the previous call.
        cipher.DecryptBuffer(buffer.data(), buffer.data(), buffer.size());
        EXPECT_EQ(buffer, plain);
        // From 8 bytes on, the first cipher block must differ from the plain one, so a decryptor
        // that copied its input could not pass.
        if (length >= 8) {
            EXPECT_NE(cipherText.substr(0, 8), plain.substr(0, 8));
        }
        // The plain text grows by one letter per turn, so the first turn tests the empty buffer.
        plain += static_cast<char>('a' + length % 26);
    }
}

TEST(TEACipherTest, TheKeyDependsOnThePassword) {
    TTEACipher cipher("one");
    const Block block = {1, 2, 3, 4, 5, 6, 7, 8};
    const Block first = cipher.TEAEncipherBlock(block);
    // Setting "two" changes the output, and setting "one" again restores it, so the key depends
    // only on the current password.
    cipher.SetEncryptionPassword("two");
    EXPECT_NE(cipher.TEAEncipherBlock(block), first);
    cipher.SetEncryptionPassword("one");
    EXPECT_EQ(cipher.TEAEncipherBlock(block), first);
}

}  // namespace
}  // namespace crashreport
