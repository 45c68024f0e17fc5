// TD32 debug data, in a module's image or in its ".tds" file.
#include "crashreport/debuginfo/EDebugTD32.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::byte> bytes(size);
    if (size > 0) std::memcpy(bytes.data(), data, size);
    // The signature is stamped, as a module's data would be found by it.
    if (size >= 4) std::memcpy(bytes.data(), "FB09", 4);
    try {
        const crashreport::TRVTD32InfoScanner scanner(bytes);
        crashreport::TRVLocationInfo info;
        for (uint32_t offset : {0u, 1u, 0x100u, 0x1000u, 0xFFFFFFFFu}) scanner.GetLocation(offset, info);
        for (const auto& symbol : scanner.Symbols()) (void)symbol;
    } catch (const crashreport::ETD32AssertionFailure&) {
        // Damaged data is refused this way.
    }
    return 0;
}
