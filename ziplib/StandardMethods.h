#pragma once

#include "ziplib/EntryInput.h"

#include <zlib.h>

#include <cstdint>
#include <span>

// Stored (method 0) and deflated (method 8) data: the two methods of every
// archive the installer unpacks.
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

// The code of a zlib call; a negative one throws EZCompressionError.
int CheckZlib(int code);

}  // namespace ziplib
