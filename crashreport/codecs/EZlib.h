#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace crashreport {

// A failure of zlib, with zlib's own text for its code.
class EZLibError : public std::runtime_error {
public:
    explicit EZLibError(int code);
    EZLibError(int code, const std::string& message);
    int code() const { return code_; }

private:
    int code_;
};

// Inflates a whole zlib-wrapped buffer. Input that ends before the stream's
// end, or is damaged, throws EZLibError: a partial result is never returned.
// So does a stream that inflates to more than `maxOutputSize` bytes, as soon
// as it does: a few bytes may declare gigabytes.
std::vector<uint8_t> DecompressBuffer(const void* input, size_t inputSize, size_t maxOutputSize);

}  // namespace crashreport
