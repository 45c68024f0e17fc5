// An archive in memory behind the zip library's stream interface, moving
// as a file handle's stream does: a read at or past the end gives what is
// there, a seek past the end is allowed and one before the start fails.
#pragma once

#include "ziplib/Stream.h"

#include <algorithm>
#include <cstring>

namespace fuzzing {

class MemoryStream : public ziplib::TStream {
public:
    MemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Read(void* buffer, size_t count) override {
        const size_t start = static_cast<size_t>(std::min<int64_t>(position_, static_cast<int64_t>(size_)));
        const size_t got = std::min(count, size_ - start);
        if (got > 0) std::memcpy(buffer, data_ + start, got);
        position_ += static_cast<int64_t>(got);
        return got;
    }
    size_t Write(const void*, size_t) override { throw ziplib::EStreamError("the archive is read-only"); }
    int64_t Seek(int64_t offset, int origin) override {
        const int64_t base = origin == ziplib::soBeginning ? 0
                             : origin == ziplib::soCurrent ? position_
                                                           : static_cast<int64_t>(size_);
        if (offset < 0 ? base < -offset : offset > INT64_MAX - base) throw ziplib::EStreamError("seek out of range");
        position_ = base + offset;
        return position_;
    }
    void SetSize(int64_t) override { throw ziplib::EStreamError("the archive is read-only"); }

private:
    const uint8_t* data_;
    size_t size_;
    int64_t position_ = 0;
};

}  // namespace fuzzing
