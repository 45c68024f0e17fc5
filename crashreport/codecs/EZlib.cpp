#include "crashreport/codecs/EZlib.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <string>

namespace crashreport {
namespace {

constexpr size_t kStepGranularity = 256;

// Ends the inflation on every path; a failing end is reported by Finish.
class Inflater {
public:
    Inflater() {
        const int result = inflateInit(&stream_);
        if (result != Z_OK) throw EZLibError(result);
    }
    ~Inflater() {
        if (!ended_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    z_stream& stream() { return stream_; }

    void Finish() {
        ended_ = true;
        const int result = inflateEnd(&stream_);
        if (result != Z_OK) throw EZLibError(result);
    }

private:
    z_stream stream_ = {};
    bool ended_ = false;
};

}  // namespace

EZLibError::EZLibError(int code) : EZLibError(code, zError(code)) {}

EZLibError::EZLibError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

std::vector<uint8_t> DecompressBuffer(const void* input, size_t inputSize, size_t maxOutputSize) {
    if (inputSize > UINT_MAX) throw EZLibError(Z_BUF_ERROR);
    // The output grows in steps of the input's size rounded up to 256 bytes,
    // up to one byte past the limit: a stream that still writes there is
    // longer than the limit.
    const size_t step =
        std::max(kStepGranularity, (inputSize + kStepGranularity - 1) / kStepGranularity * kStepGranularity);
    const size_t room = std::min<size_t>(maxOutputSize, UINT_MAX - 1) + 1;
    std::vector<uint8_t> output(std::min(step, room));

    Inflater inflater;
    z_stream& stream = inflater.stream();
    stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    stream.avail_in = static_cast<uInt>(inputSize);
    int result = Z_OK;
    for (;;) {
        stream.next_out = output.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
        result = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > maxOutputSize) {
            throw EZLibError(Z_DATA_ERROR, "inflated data is longer than " + std::to_string(maxOutputSize) + " bytes");
        }
        if (result != Z_OK) break;
        if (stream.avail_out == 0) output.resize(std::min(output.size() + step, room));
    }
    // Z_BUF_ERROR here means that the input ended before the stream did.
    if (result == Z_BUF_ERROR) throw EZLibError(result, "compressed data ends early");
    if (result != Z_STREAM_END) throw EZLibError(result);
    output.resize(stream.total_out);
    inflater.Finish();
    return output;
}

}  // namespace crashreport
