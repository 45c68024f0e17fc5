// An entry's compressed bytes in memory, and an output sink that keeps
// only the count of what it is given: what the decompressor targets share.
#pragma once

#include "ziplib/EntryInput.h"

#include <cstring>
#include <stdexcept>

namespace fuzzing {

// More than any one decoding step of a legacy method writes.
inline constexpr uint64_t kLongestStep = 65536;

class MemorySource : public ziplib::TInputSource {
public:
    MemorySource(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    void Fetch(uint8_t* buffer, size_t count) override {
        if (count > left_) throw std::runtime_error("read past the entry's data");
        if (count > 0) std::memcpy(buffer, data_, count);
        data_ += count;
        left_ -= count;
    }

private:
    const uint8_t* data_;
    size_t left_;
};

class CountingSink : public ziplib::TOutputSink {
public:
    void FlushOutput(const uint8_t*, size_t count) override { total_ += count; }
    uint64_t Total() const { return total_; }

private:
    uint64_t total_ = 0;
};

// The input of a method target: `prefix` bytes of the target's own (the
// method's options), 3 bytes of the size the entry declares, then the
// entry's data, which `decode(input, output, declared)` decodes. A decoder
// stops once the declared size is reached, within one string or copy of it
// (the output file refuses what lies beyond).
template <typename Decode>
void DecodeEntry(const uint8_t* data, size_t size, size_t prefix, Decode decode) {
    if (size < prefix + 3) return;
    const uint8_t* sizeBytes = data + prefix;
    const uint64_t declared = sizeBytes[0] | sizeBytes[1] << 8 | sizeBytes[2] << 16;
    const size_t headerSize = prefix + 3;
    MemorySource source(data + headerSize, size - headerSize);
    ziplib::TEntryInput input(source, size - headerSize);
    CountingSink output;
    decode(input, output, declared);
    if (output.Total() > declared + kLongestStep) __builtin_trap();
}

}  // namespace fuzzing
