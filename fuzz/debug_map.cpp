// A linker map beside a module.
#include "crashreport/debuginfo/EDebugMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const crashreport::TRVMapScanner scanner(std::string(reinterpret_cast<const char*>(data), size));
    // Only a map the scanner accepts is queried; any other input ends the run here.
    if (!scanner.IsValid()) return 0;
    crashreport::TRVLocationInfo info;
    // Offsets run from zero up to the largest 32-bit value, so lookups at both ends of the range
    // run against every accepted map.
    for (uint32_t offset : {0u, 1u, 0x10u, 0x100u, 0x1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        scanner.GetLocation(offset, info);
    }
    return 0;
}
