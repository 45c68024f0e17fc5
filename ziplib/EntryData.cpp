#include "ziplib/EntryData.h"

#include "ziplib/ArcZipErrors.h"
#include "ziplib/ZipTexts.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace ziplib {
namespace {

// Ends the inflate stream also when a block's output throws.
struct TInflateStream {
    z_stream stream{};
    bool open = false;
    ~TInflateStream() {
        // Its only failure is a stream that was never set up.
        if (open) inflateEnd(&stream);
    }
};

}  // namespace

int CheckZlib(int code) {
    if (code < 0) throw EZCompressionError(texts::kZlibError);
    return code;
}

void UnStore(TInputSource& source, TOutputSink& output, uint64_t compressedSize) {
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kIOBufferSize]);
    while (compressedSize > 0) {
        const auto count = static_cast<size_t>(std::min<uint64_t>(kIOBufferSize, compressedSize));
        compressedSize -= count;
        source.Fetch(buffer.get(), count);
        output.FlushOutput(buffer.get(), count);
    }
}

void Inflate(TEntryInput& input, TOutputSink& output) {
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kIOBufferSize]);
    TInflateStream inflater;
    z_stream& zs = inflater.stream;
    // Window bits -15: raw deflate data, without zlib's header and trailer.
    CheckZlib(inflateInit2(&zs, -MAX_WBITS));
    inflater.open = true;
    zs.next_out = buffer.get();
    zs.avail_out = kIOBufferSize;
    int code = Z_OK;
    do {
        if (zs.avail_in == 0) {
            // At the end of the entry's data inflate gets no new input and,
            // unless its stream ended, reports that it cannot go on.
            const std::span<const uint8_t> block = input.TakeBlock();
            zs.next_in = const_cast<Bytef*>(block.data());
            zs.avail_in = static_cast<uInt>(block.size());
        }
        code = CheckZlib(inflate(&zs, Z_NO_FLUSH));
        if (zs.avail_out == 0 || code == Z_STREAM_END) {
            output.FlushOutput(buffer.get(), kIOBufferSize - zs.avail_out);
            zs.next_out = buffer.get();
            zs.avail_out = kIOBufferSize;
        }
    } while (code != Z_STREAM_END);
    inflater.open = false;
    CheckZlib(inflateEnd(&zs));
}

}  // namespace ziplib
