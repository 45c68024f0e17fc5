#pragma once

#include "ziplib/EntryInput.h"

#include <cstdint>

// The two methods of every archive the installer unpacks.
namespace ziplib {

// Method 0: the compressed bytes are the data, copied in 32 KiB blocks.
void UnStore(TInputSource& source, TOutputSink& output, uint64_t compressedSize);

// Method 8: raw deflate data through zlib. An inflate error, or data that
// ends before the deflate stream does, throws EZCompressionError.
void Inflate(TEntryInput& input, TOutputSink& output);

// The code of a zlib call; a negative one throws EZCompressionError.
int CheckZlib(int code);

}  // namespace ziplib
