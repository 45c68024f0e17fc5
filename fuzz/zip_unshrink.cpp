// Method 1 (shrink) data of a zip entry; the first 3 bytes give the size
// the entry declares.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/LegacyMethods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint64_t declared = data[0] | data[1] << 8 | data[2] << 16;
    fuzzing::MemorySource source(data + 3, size - 3);
    ziplib::TEntryInput input(source, size - 3);
    fuzzing::CountingSink output;
    ziplib::Unshrink(input, output, declared);
    // It stops once the declared size is reached, within one string or
    // copy of it (the output file refuses what lies beyond).
    if (output.Total() > declared + fuzzing::kLongestStep) __builtin_trap();
    return 0;
}
