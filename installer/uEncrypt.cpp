/*
 * Turns a stored value back into its plain bytes in two passes. Symbols are first decoded to
 * enciphered bytes, four symbols per group. Those bytes are then deciphered with a key that rolls
 * forward on each enciphered byte.
 */
#include "installer/uEncrypt.h"

#include <algorithm>

namespace installer {

std::string DecodeGroup(std::string_view group) {
    uint32_t value = 0;
    for (size_t i = 0; i < group.size() && i < 4; ++i) {
        value |= static_cast<uint32_t>(kCodeTable[static_cast<unsigned char>(group[i])]) << (6 * i);
    }
    // Two symbols carry 12 bits, which is one byte; three carry 18 bits, two bytes; four carry 24
    // bits, three bytes.
    const size_t byteCount = group.size() <= 1 ? 0 : std::min<size_t>(group.size(), 4) - 1;
    std::string bytes;
    for (size_t i = 0; i < byteCount; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

std::string DecodeText(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 3);
    while (!text.empty()) {
        const std::string_view group = text.substr(0, 4);
        bytes += DecodeGroup(group);
        text.remove_prefix(group.size());
    }
    return bytes;
}

std::string DecipherBytes(std::string_view bytes, uint16_t key) {
    std::string plain(bytes.size(), '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto enciphered = static_cast<uint8_t>(bytes[i]);
        plain[i] = static_cast<char>(enciphered ^ (key >> 8));
        // The key advances on the enciphered byte, so the bytes must be deciphered in order from
        // the first.
        key = NextKey(key, enciphered);
    }
    return plain;
}

std::string Decrypt(std::string_view text, uint16_t key) { return DecipherBytes(DecodeText(text), key); }

}  // namespace installer
