#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The layout of a module's shared options copy (crashreport/core/
// ESharedOptions.h), apart from the mapping that holds it: a u32 total size
// (payload + 4), then the payload: a byte 1 (valid) and an options stream.
// Whoever opened the mapping last may have written anything there: a reader
// trusts nothing in it beyond the bytes mapped.
namespace crashreport {

inline constexpr uint32_t kSharedSizeField = 4;

// The payload in `view` (the mapped bytes): as many bytes as the stored
// total size says and the view holds after the size; empty when the stored
// size is shorter than the size field itself.
std::span<uint8_t> SharedPayloadOf(std::span<uint8_t> view);
// Stores the total size of a payload of `payloadSize` bytes at the front of
// `view`, which has room for both.
void WriteSharedPayloadSize(std::span<uint8_t> view, uint32_t payloadSize);

// The payload that marks `optionsStream` valid.
std::string SharedPayloadFor(std::string_view optionsStream);
// The options stream in a valid payload; none when the payload is empty or
// not marked valid.
std::optional<std::span<const uint8_t>> SharedOptionsStreamOf(std::span<const uint8_t> payload);

}  // namespace crashreport
