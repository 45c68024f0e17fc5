#pragma once

#include "ziplib/EntryInput.h"

#include <cstdint>

// The older methods of the zip application note. Each decodes until the
// entry's uncompressed size is produced and stops early, its output short,
// at damaged data: a code outside its table, an invalid tree, or input that
// ends before the output does. The size and CRC checks of the caller then
// refuse the entry.
namespace ziplib {

// Method 1: LZW with 9- to 13-bit codes and partial clearing.
void Unshrink(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize);

// Methods 2 to 5 (compression factor 1 to 4): follower sets and
// DLE-escaped copies from a 16 KiB window.
void Unreduce(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize, int factor);

// Method 6: Shannon-Fano coded literals, lengths and distances; general
// purpose flag bit 1 selects the 8 KiB window, bit 2 the literal tree.
void Explode(TEntryInput& input, TOutputSink& output, uint64_t uncompressedSize, uint16_t flags);

}  // namespace ziplib
