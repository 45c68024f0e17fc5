#include "ziplib/StandardMethods.h"

#include "ziplib/ArcZipErrors.h"
#include "ziplib/ZipTexts.h"

#include <algorithm>

namespace ziplib {

int CheckZlib(int code) {
    if (code < 0) throw EZCompressionError(texts::kZlibError);
    return code;
}

void UnStore(TInputSource& source, TOutputSink& output, uint64_t compressedSize, std::span<uint8_t> block) {
    while (compressedSize > 0) {
        const auto count = static_cast<size_t>(std::min<uint64_t>(block.size(), compressedSize));
        compressedSize -= count;
        source.Fetch(block.data(), count);
        output.FlushOutput(block.data(), count);
    }
}

TInflater::TInflater() {
    // Window bits -15: raw deflate data, without zlib's header and trailer.
    CheckZlib(inflateInit2(&stream_, -MAX_WBITS));
}

TInflater::~TInflater() {
    // Its only failure is a stream that was never set up.
    inflateEnd(&stream_);
}

void TInflater::Inflate(TEntryInput& input, TOutputSink& output, std::span<uint8_t> block) {
    z_stream& zs = stream_;
    // Whatever the last entry left (unused input, a failure halfway) goes.
    CheckZlib(inflateReset(&zs));
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.next_out = block.data();
    zs.avail_out = static_cast<uInt>(block.size());
    int code = Z_OK;
    do {
        if (zs.avail_in == 0) {
            // At the end of the entry's data inflate gets no new input and,
            // unless its stream ended, reports that it cannot go on.
            const std::span<const uint8_t> taken = input.TakeBlock();
            zs.next_in = const_cast<Bytef*>(taken.data());
            zs.avail_in = static_cast<uInt>(taken.size());
        }
        code = CheckZlib(inflate(&zs, Z_NO_FLUSH));
        if (zs.avail_out == 0 || code == Z_STREAM_END) {
            output.FlushOutput(block.data(), block.size() - zs.avail_out);
            zs.next_out = block.data();
            zs.avail_out = static_cast<uInt>(block.size());
        }
    } while (code != Z_STREAM_END);
}

}  // namespace ziplib
