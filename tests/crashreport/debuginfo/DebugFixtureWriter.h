/*
 * Builds byte images for test fixtures. Each u8, u16 and u32 call appends its value low byte first
 * and returns the writer, so calls chain. text and append add raw bytes. patch16 and patch32
 * overwrite bytes already written, which lets a value known only later, such as an offset, be
 * filled in afterwards.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Little-endian writer for hand-made debug-data fixtures.
class FixtureWriter {
public:
    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    FixtureWriter& u8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    FixtureWriter& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    FixtureWriter& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    FixtureWriter& text(const std::string& s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    FixtureWriter& append(const std::vector<uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // Copies in host byte order, which matches the u32 layout on little-endian hosts. The range
    // from at through at+4 must already be written.
    void patch32(size_t at, uint32_t v) { std::memcpy(&bytes_[at], &v, sizeof v); }
    void patch16(size_t at, uint16_t v) { std::memcpy(&bytes_[at], &v, sizeof v); }

private:
    std::vector<uint8_t> bytes_;
};

// Same bytes as std::byte, for readers that take that type.
inline std::vector<std::byte> AsByteVector(const std::vector<uint8_t>& bytes) {
    std::vector<std::byte> result(bytes.size());
    std::memcpy(result.data(), bytes.data(), bytes.size());
    return result;
}
