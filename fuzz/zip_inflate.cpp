// Method 8 (deflate) data of a zip entry, checked against zlib's own raw
// inflate over the whole input at once: the same bytes, or both refuse. Our
// reader feeds zlib block by block from the entry's input; the first byte
// picks the blocks' sizes, small ones among them, so that their edges fall
// everywhere.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/ArcZipErrors.h"
#include "ziplib/StandardMethods.h"

#include <zlib.h>

#include <optional>
#include <vector>

namespace {

class KeepingSink : public ziplib::TOutputSink {
public:
    void FlushOutput(const uint8_t* data, size_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
};

// zlib alone: the output, or nothing when the stream is damaged or ends
// early.
std::optional<std::vector<uint8_t>> ZlibInflate(const uint8_t* data, size_t size) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) __builtin_trap();
    std::vector<uint8_t> output;
    uint8_t block[4096];
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    int code;
    do {
        stream.next_out = block;
        stream.avail_out = sizeof block;
        code = inflate(&stream, Z_NO_FLUSH);
        output.insert(output.end(), block, block + (sizeof block - stream.avail_out));
    } while (code == Z_OK);
    inflateEnd(&stream);
    if (code != Z_STREAM_END) return std::nullopt;
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static ziplib::TInflater inflater;  // reused across entries, as an extraction does
    static constexpr size_t kOutBlocks[] = {13, 509, 4096, 256 * 1024};
    std::vector<uint8_t> inBlock(data[0] % 64 + 1), outBlock(kOutBlocks[data[0] >> 6]);
    ++data;
    --size;
    fuzzing::MemorySource source(data, size);
    ziplib::TEntryInput input(source, size, inBlock);
    KeepingSink ours;
    bool refused = false;
    try {
        inflater.Inflate(input, ours, outBlock);
    } catch (const ziplib::EZCompressionError&) {
        refused = true;
    }
    const std::optional<std::vector<uint8_t>> reference = ZlibInflate(data, size);
    if (refused != !reference.has_value()) __builtin_trap();
    if (reference && ours.bytes != *reference) __builtin_trap();
    return 0;
}
