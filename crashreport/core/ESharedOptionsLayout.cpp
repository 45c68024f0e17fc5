/*
 * Reads and writes the framing of a shared options copy: a u32 total size, then a payload whose
 * first byte marks the options stream valid. A writer stores the size with WriteSharedPayloadSize,
 * and a reader takes SharedPayloadOf and then SharedOptionsStreamOf.
 */
#include "crashreport/core/ESharedOptionsLayout.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace crashreport {
namespace {

constexpr uint8_t kValid = 1;

}  // namespace

std::span<uint8_t> SharedPayloadOf(std::span<uint8_t> view) {
    if (view.size() < kSharedSizeField) return {};
    uint32_t stored = 0;
    std::memcpy(&stored, view.data(), kSharedSizeField);
    if (stored < kSharedSizeField) return {};
    // The length is capped by the mapped bytes, so a stored total of 100 in a 40-byte view yields
    // the 36 bytes after the size field.
    return view.subspan(kSharedSizeField, std::min<size_t>(stored, view.size()) - kSharedSizeField);
}

void WriteSharedPayloadSize(std::span<uint8_t> view, uint32_t payloadSize) {
    if (payloadSize > UINT32_MAX - kSharedSizeField || view.size() < size_t{payloadSize} + kSharedSizeField) {
        throw std::length_error("the shared options' view has no room for the payload");
    }
    const uint32_t total = payloadSize + kSharedSizeField;
    std::memcpy(view.data(), &total, kSharedSizeField);
}

std::string SharedPayloadFor(std::string_view optionsStream) {
    return static_cast<char>(kValid) + std::string(optionsStream);
}

std::optional<std::span<const uint8_t>> SharedOptionsStreamOf(std::span<const uint8_t> payload) {
    if (payload.empty() || payload[0] != kValid) return std::nullopt;
    return payload.subspan(1);
}

}  // namespace crashreport
