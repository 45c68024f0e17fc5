#pragma once

#include "ziplib/EntryInput.h"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <span>

// The two methods of every archive the installer unpacks.
namespace ziplib {

// Method 0: the compressed bytes are the data, copied through `block`.
void UnStore(TInputSource& source, TOutputSink& output, uint64_t compressedSize, std::span<uint8_t> block);

// Method 8: raw deflate data through zlib. The decoder's state and window
// are set up once and reset for each entry, so a run over many entries
// takes and frees no memory per entry.
class TInflater {
public:
    // Throws EZCompressionError when zlib cannot set up.
    TInflater();
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    ~TInflater();

    // Decodes one entry's data, handing the output over in blocks of
    // `block`'s size. An inflate error, or data that ends before the deflate
    // stream does, throws EZCompressionError.
    void Inflate(TEntryInput& input, TOutputSink& output, std::span<uint8_t> block);

private:
    z_stream stream_{};
};

// The memory an extraction works in, kept from one entry to the next:
// taken and freed per entry, it cost a heap region committed and released
// again for every file. Its blocks are large, so that a large entry is read
// and written in few calls (under Wine each costs some 15 microseconds);
// an entry smaller than a block touches no more of it than it fills.
struct TDecompressorMemory {
    static constexpr size_t kBlockSize = 256 * 1024;

    TDecompressorMemory();

    std::span<uint8_t> InputBlock() { return {input.get(), kBlockSize}; }
    std::span<uint8_t> OutputBlock() { return {output.get(), kBlockSize}; }

    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint8_t[]> output;
    TInflater inflater;
};

// The code of a zlib call; a negative one throws EZCompressionError.
int CheckZlib(int code);

}  // namespace ziplib
