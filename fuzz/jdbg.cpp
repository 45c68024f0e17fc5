// Binary debug data (a ".jdbg" file beside a module, or its resource).
#include "crashreport/debuginfo/EDebugBinary.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::byte> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    // The signature and version are stamped, so every input reaches the
    // tables instead of stopping at the first five bytes.
    if (size >= 5) std::memcpy(bytes.data(), "JDBG\x01", 5);
    const crashreport::TRVBinDebugScanner scanner(std::move(bytes));
    if (!scanner.IsValid()) return 0;
    crashreport::TRVLocationInfo info;
    for (uint32_t offset : {0u, 1u, 0x100u, 0x1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) scanner.GetLocation(offset, info);
    return 0;
}
