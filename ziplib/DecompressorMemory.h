#pragma once

#include "ziplib/StandardMethods.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ziplib {

// The memory an extraction works in, kept from one entry to the next:
// taken and freed per entry, it cost a heap region committed and released
// again for every file. Its blocks are large, so that a large entry is read
// and written in few calls (under Wine each costs some 15 microseconds);
// an entry smaller than a block touches no more of it than it fills.
struct TDecompressorMemory {
    static constexpr size_t kBlockSize = 256 * 1024;

    TDecompressorMemory() : input(new uint8_t[kBlockSize]), output(new uint8_t[kBlockSize]) {}

    std::span<uint8_t> InputBlock() { return {input.get(), kBlockSize}; }
    std::span<uint8_t> OutputBlock() { return {output.get(), kBlockSize}; }

    std::unique_ptr<uint8_t[]> input;
    std::unique_ptr<uint8_t[]> output;
    TInflater inflater;
};

}  // namespace ziplib
