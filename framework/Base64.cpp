/*
 * Encodes bytes three at a time into four characters of kBase64Alphabet, padding a one- or
 * two-byte tail with '='.
 */
#include "framework/Base64.h"

#include <cstdint>

namespace framework {

std::string Base64Encode(std::string_view bytes) {
    const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
    const size_t count = bytes.size();
    std::string text;
    // Exact output size: 4 bytes give (4+2)/3*4 = 8 characters.
    text.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        text += kBase64Alphabet[group >> 18];
        text += kBase64Alphabet[(group >> 12) & 0x3F];
        text += kBase64Alphabet[(group >> 6) & 0x3F];
        text += kBase64Alphabet[group & 0x3F];
    }
    // One leftover byte yields two characters and "==": 'M' (0x4D) gives group 0x4D0000, indices
    // 19 and 16, so "TQ==".
    if (i < count) {
        const bool two = count - i == 2;
        const uint32_t group = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0);
        text += kBase64Alphabet[group >> 18];
        text += kBase64Alphabet[(group >> 12) & 0x3F];
        text += two ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
        text += '=';
    }
    return text;
}

}  // namespace framework
