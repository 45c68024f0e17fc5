// Methods 2 to 5 (reduce) data of a zip entry; the first byte picks the
// compression factor, the next 3 give the size the entry declares.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/LegacyMethods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int factor = data[0] % 4 + 1;
    const uint64_t declared = data[1] | data[2] << 8 | data[3] << 16;
    fuzzing::MemorySource source(data + 4, size - 4);
    ziplib::TEntryInput input(source, size - 4);
    fuzzing::CountingSink output;
    ziplib::Unreduce(input, output, declared, factor);
    // It stops once the declared size is reached, within one string or
    // copy of it (the output file refuses what lies beyond).
    if (output.Total() > declared + fuzzing::kLongestStep) __builtin_trap();
    return 0;
}
