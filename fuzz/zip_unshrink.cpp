// Method 1 (shrink) data of a zip entry, behind the size it declares.
#include "fuzz/ZipEntryInput.h"
#include "ziplib/LegacyMethods.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::DecodeEntry(data, size, 0, ziplib::Unshrink);
    return 0;
}
