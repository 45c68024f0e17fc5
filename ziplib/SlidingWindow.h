#pragma once

#include "ziplib/EntryInput.h"

#include <cstdint>
#include <memory>

namespace ziplib {

// The output window of the legacy decompressors: bytes go into a circular
// window that is written out whenever it fills (and by Flush at the end);
// a copy may reach back as far as the window, and reaching before the first
// byte ever written gives zeros.
class TSlidingWindow {
public:
    // `size` is a power of two.
    TSlidingWindow(TOutputSink& output, size_t size)
        : output_(output), window_(new uint8_t[size]()), mask_(size - 1) {}

    void Put(uint8_t byte) {
        window_[position_++] = byte;
        ++total_;
        if (position_ > mask_) Flush();
    }

    // The byte `distance` (1 or more) before the next one.
    uint8_t Back(uint64_t distance) const {
        return distance > total_ ? 0 : window_[(position_ - distance) & mask_];
    }

    void Flush() {
        output_.FlushOutput(window_.get(), position_);
        position_ = 0;
    }

    // Bytes produced so far.
    uint64_t Total() const { return total_; }

private:
    TOutputSink& output_;
    std::unique_ptr<uint8_t[]> window_;
    size_t mask_;
    size_t position_ = 0;
    uint64_t total_ = 0;
};

}  // namespace ziplib
