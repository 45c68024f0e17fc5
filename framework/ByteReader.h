#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace framework {

// Bounds-checked little-endian cursor over untrusted bytes. The first read
// past the end sets a sticky failure flag and every later read returns zeros,
// so a parser can read a whole record and check ok() once.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> data) : data_(data) {}

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return ok_ ? data_.size() - position_ : 0; }

    uint8_t u8() { return static_cast<uint8_t>(Take<1>()); }
    uint16_t u16() { return static_cast<uint16_t>(Take<2>()); }
    uint32_t u32() { return static_cast<uint32_t>(Take<4>()); }
    uint64_t u64() { return Take<8>(); }

    // The next `count` bytes; an empty span (and failure) when fewer remain.
    std::span<const std::byte> bytes(size_t count) {
        if (!Has(count)) return {};
        std::span<const std::byte> result = data_.subspan(position_, count);
        position_ += count;
        return result;
    }

    std::string text(size_t count) {
        std::span<const std::byte> raw = bytes(count);
        return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
    }

    void skip(size_t count) { bytes(count); }

    void seek(size_t position) {
        if (position > data_.size()) {
            ok_ = false;
            return;
        }
        position_ = position;
    }

private:
    bool Has(size_t count) {
        if (ok_ && count <= data_.size() - position_) return true;
        ok_ = false;
        return false;
    }

    template <size_t N>
    uint64_t Take() {
        if (!Has(N)) return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < N; ++i) {
            value |= static_cast<uint64_t>(data_[position_ + i]) << (8 * i);
        }
        position_ += N;
        return value;
    }

    std::span<const std::byte> data_;
    size_t position_ = 0;
    bool ok_ = true;
};

inline std::span<const std::byte> AsBytes(const std::string& s) {
    return std::as_bytes(std::span<const char>(s.data(), s.size()));
}

}  // namespace framework
