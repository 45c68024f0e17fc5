/*
 * Decodes padded Base64 through a 256-entry table built at compile time, and hands encoding
 * straight to the framework's encoder.
 */
#include "crashreport/codecs/EBase64.h"

#include "framework/Base64.h"

#include <array>
#include <cstdint>

namespace crashreport {
namespace {

constexpr uint8_t kInvalid = 0xFF;

// Indexed by any byte, so text in code page 936 (bytes 0x80-0xFF) finds
// kInvalid instead of reading past a 128-entry table.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table{};
    table.fill(kInvalid);
    // Each alphabet character's byte indexes its 6-bit value; every other byte stays kInvalid, and
    // that includes '='.
    for (uint8_t i = 0; i < 64; ++i) table[static_cast<uint8_t>(framework::kBase64Alphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

}  // namespace

std::string Base64EncodeBuffer(const void* data, size_t count) {
    return framework::Base64Encode(std::string_view(static_cast<const char*>(data), count));
}

std::string Base64EncodeString(std::string_view bytes) { return framework::Base64Encode(bytes); }

std::string Base64DecodeString(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return {};
    size_t padding = 0;
    // This runs only after the length test, so text holds at least 4 characters and text[size-2]
    // is in range.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    const std::string_view data = text.substr(0, text.size() - padding);

    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 - padding);
    uint32_t bits = 0;
    int bitCount = 0;
    for (char c : data) {
        const uint8_t value = kDecodeTable[static_cast<uint8_t>(c)];
        if (value == kInvalid) return {};
        // Six bits enter per character, and a byte leaves once 8 are held. For example, "TWE="
        // drops its padding; T, W and E give 19, 22 and 4 in the standard alphabet; the loop then
        // emits 77 ('M') and 97 ('a').
        bits = (bits << 6) | value;
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes += static_cast<char>(bits >> bitCount);
        }
    }
    return bytes;
}

}  // namespace crashreport
