// Methods 2 to 5 (reduce) data of a zip entry; the first byte picks the
// compression factor, then the size the entry declares.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/LegacyMethods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int factor = data[0] % 4 + 1;
    const auto unreduce = [&](ziplib::TEntryInput& input, ziplib::TOutputSink& output, uint64_t declared) {
        ziplib::Unreduce(input, output, declared, factor);
    };
    fuzzing::DecodeEntry(data, size, 1, unreduce);
    return 0;
}
