// Method 6 (implode) data of a zip entry; the first byte gives the general
// purpose flags (window and literal tree), then the size the entry declares.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/LegacyMethods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint16_t flags = data[0] & 0x06;
    const auto explode = [&](ziplib::TEntryInput& input, ziplib::TOutputSink& output, uint64_t declared) {
        ziplib::Explode(input, output, declared, flags);
    };
    fuzzing::DecodeEntry(data, size, 1, explode);
    return 0;
}
