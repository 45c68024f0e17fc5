/*
 * Checks the cryptographic pieces under the page codec one at a time. It runs the AES-128 block
 * and CBC functions and RC4 against published test vectors, key derivation against precomputed
 * keys, and the initial-vector generator against direct modular arithmetic. It then checks
 * whole-page encryption for fixed outputs, round trips, variation and prefix decryption. The hex
 * helpers turn the expected values into byte vectors and fixed arrays.
 */
#include "database/Aes128.h"
#include "database/PageTransform.h"
#include "database/Rc4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace database {
namespace {

std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> bytes;
    // Reads two hex digits per byte; a lone trailing digit is ignored, so "abc" gives one byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

template <size_t N>
std::array<uint8_t, N> ArrayFromHex(std::string_view hex) {
    std::array<uint8_t, N> bytes{};
    const std::vector<uint8_t> parsed = FromHex(hex);
    // Takes the first N parsed bytes; the hex must encode at least N bytes for the copy to stay in
    // range.
    std::copy_n(parsed.begin(), N, bytes.begin());
    return bytes;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A page whose bytes all differ from their neighbours, as test content.
std::vector<uint8_t> SamplePage(size_t size) {
    std::vector<uint8_t> page(size);
    // Bytes run 3, 10, 17 and so on, wrapping mod 256, so i = 36 gives 255 and i = 37 gives 6.
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<uint8_t>(i * 7 + 3);
    return page;
}

TEST(Aes128Test, MatchesTheStandardsExamples) {
    const struct {
        const char* name;
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"FIPS-197 appendix B", "2b3f4c92420bce57e3989dce43c2c7c5", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},
        {"FIPS-197 appendix C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AesKey key = ArrayFromHex<16>(c.key);
        const std::vector<uint8_t> plain = FromHex(c.plain);
        uint8_t out[16];
        // Each case checks encryption against the listed ciphertext and decryption back to the
        // plaintext, using separate encryptor and decryptor objects built from the same key.
        Aes128Encryptor(key).EncryptBlock(plain.data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 16), FromHex(c.cipher));
        uint8_t back[16];
        Aes128Decryptor(key).DecryptBlock(out, back);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 16), plain);
    }
}

TEST(Aes128Test, CbcMatchesSp800_38aAndDecryptsInPlace) {
    const AesKey key = ArrayFromHex<16>("2b3f4c92420bce57e3989dce43c2c7c5");
    const AesBlock iv = ArrayFromHex<16>("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> plain =
        FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    std::vector<uint8_t> cipher(plain.size());
    EncryptCbc(Aes128Encryptor(key), iv, plain, cipher);
    EXPECT_EQ(cipher, FromHex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    // Decryption writes into the ciphertext buffer itself, so the check also covers in-place use.
    DecryptCbc(Aes128Decryptor(key), iv, cipher);
    EXPECT_EQ(cipher, plain);
}

TEST(Rc4Test, MatchesRfc6229) {
    const struct {
        const char* key;
        const char* keystream;  // from offset 0
    } cases[] = {
        {"0102030405", "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
        {"0102030405060708", "97ab8a1bf0afb96132f2f67258da15a8"},
        {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::vector<uint8_t> expected = FromHex(c.keystream);
        // The buffer starts as zeros, so applying RC4 leaves the raw keystream in it.
        std::vector<uint8_t> stream(expected.size());
        Rc4(FromHex(c.key)).Apply(stream);
        EXPECT_EQ(stream, expected);
    }
}

TEST(Rc4Test, ContinuesTheKeystreamAcrossCalls) {
    std::vector<uint8_t> whole(32);
    Rc4(FromHex("0102030405")).Apply(whole);
    std::vector<uint8_t> first(16), second(16);
    Rc4 split(FromHex("0102030405"));
    split.Apply(first);
    // The second Apply must pick up the keystream where the first stopped, so two 16-byte calls
    // match one 32-byte call.
    split.Apply(second);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(first, whole);
}

// Expected values from an independent script (Python's MD5, its own RC4,
// OpenSSL's AES-128-CBC) over the same definition and constants.
TEST(DatabaseKeyTest, DerivesKnownKeys) {
    const struct {
        const char* password;
        const char* key;
    } cases[] = {
        {"qwmtvbhrd1987_plgnx", "b3c5113553271630e57ad51c9452c3b9"},
        {"", "1ed0b3d11eb935d323e975766e80cc70"},
        {"0123456789abcdef0123456789abcdefXYZ", "6342466956651f77beb9c74a7849cf3d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // The expected keys are compared as 16-byte arrays.
        EXPECT_EQ(DeriveDatabaseKey(Bytes(c.password)), (ArrayFromHex<16>(c.key)));
    }
}

TEST(DatabaseKeyTest, UsesOnlyTheFirst32BytesOfAPassword) {
    const std::string first32 = "0123456789abcdef0123456789abcdef";
    // Two passwords sharing their first 32 bytes must give the same key whatever follows, while 31
    // bytes and 32 bytes must differ.
    EXPECT_EQ(DeriveDatabaseKey(Bytes(first32 + "XYZ")), DeriveDatabaseKey(Bytes(first32 + "other tail")));
    EXPECT_NE(DeriveDatabaseKey(Bytes(first32.substr(0, 31))), DeriveDatabaseKey(Bytes(first32)));
}

TEST(DatabaseKeyTest, EmptyPasswordIsThePaddingStringAlone) {
    const std::vector<uint8_t> padding = FromHex("28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
    // An empty password must derive the same key as these 32 bytes given as the password.
    EXPECT_EQ(DeriveDatabaseKey({}), DeriveDatabaseKey(padding));
}

TEST(InitialVectorTest, GeneratorEqualsTheModularProduct) {
    // Schrage's method must give z * 40692 mod 2147483399 exactly.
    for (int32_t seed : {1, 2, 52773, 52774, 1000000, 2147483398}) {
        SCOPED_TRACE(seed);
        // The 16 bytes hold four 32-bit little-endian words, each the next step of the sequence
        // starting from seed.
        const std::array<uint8_t, 16> bytes = InitialVectorSeed(seed);
        int64_t z = seed;
        for (int i = 0; i < 4; ++i) {
            // The 64-bit reference product cannot overflow. For seed 1 the first word is 40692 and
            // the second is 1655838864.
            z = z * 40692 % 2147483399;
            const uint32_t stored = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
                                    static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
            EXPECT_EQ(stored, static_cast<uint32_t>(z));
        }
    }
}

TEST(PageTransformTest, EncryptsKnownPages) {
    const DatabaseKey key = DeriveDatabaseKey(Bytes("qwmtvbhrd1987_plgnx"));
    // The per-page key and initial vector of page 1 are checked on their own, before whole pages
    // are.
    EXPECT_EQ(PageKey(key, 1), (ArrayFromHex<16>("80c6e4f5edae5e5ae4156df36e9994ee")));
    EXPECT_EQ(PageInitialVector(1), (ArrayFromHex<16>("20d7420f9c37a35dca6fe92a1c6999a9")));
    const struct {
        uint32_t page;
        const char* first32;
    } cases[] = {
        {1, "0cbe2cbdb770e169802bbf19e0f9d687e8c758ee7f9dadf1fdc3e755def229f6"},
        {5, "903adb2bce106a4d5b6465016f614b0d97bd6efd431a2151872d6bd1bd52c374"},
    };
    const std::vector<uint8_t> plain = SamplePage(1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        std::vector<uint8_t> encrypted(plain.size());
        // Page 1 and page 5 of the same 1024-byte content must begin with the listed 32 bytes.
        EncryptPage(key, c.page, plain, encrypted);
        EXPECT_EQ(std::vector<uint8_t>(encrypted.begin(), encrypted.begin() + 32), FromHex(c.first32));
    }
}

TEST(PageTransformTest, RoundTripsEveryPageSize) {
    const DatabaseKey key = DeriveDatabaseKey(Bytes("secret"));
    // The size doubles from the smallest page size to the largest, and each one is encrypted as
    // page 3 and then decrypted in place.
    for (size_t size = kMinPageSize; size <= kMaxPageSize; size *= 2) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> plain = SamplePage(size);
        std::vector<uint8_t> data(size);
        EncryptPage(key, 3, plain, data);
        EXPECT_NE(data, plain);
        DecryptPage(key, 3, data);
        EXPECT_EQ(data, plain);
    }
}

TEST(PageTransformTest, SameContentDiffersByPageNumberAndKey) {
    const DatabaseKey key = DeriveDatabaseKey(Bytes("secret"));
    const std::vector<uint8_t> plain(4096, 0);
    std::vector<uint8_t> page2(4096), page3(4096), otherKey(4096);
    // An all-zero page must encrypt differently as page 2 and as page 3, and differently again
    // under another key.
    EncryptPage(key, 2, plain, page2);
    EncryptPage(key, 3, plain, page3);
    EncryptPage(DeriveDatabaseKey(Bytes("Secret")), 2, plain, otherKey);
    EXPECT_NE(page2, page3);
    EXPECT_NE(page2, otherKey);
}

TEST(PageTransformTest, PrefixDecryptsWithoutTheRestOfThePage) {
    // The engine reads page 1's header before it knows the page size.
    const DatabaseKey key = DeriveDatabaseKey(Bytes("secret"));
    const std::vector<uint8_t> plain = SamplePage(8192);
    std::vector<uint8_t> encrypted(plain.size());
    EncryptPage(key, 1, plain, encrypted);
    std::vector<uint8_t> header(encrypted.begin(), encrypted.begin() + 112);
    // Only the first 112 bytes are decrypted, and they must match the plain start, so decrypting a
    // prefix cannot depend on the bytes after it.
    DecryptPage(key, 1, header);
    EXPECT_EQ(header, std::vector<uint8_t>(plain.begin(), plain.begin() + 112));
}

}  // namespace
}  // namespace database
