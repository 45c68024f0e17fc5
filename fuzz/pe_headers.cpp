// The headers of a module loaded in the process, as the reporter reads
// them in place: the input is the module's memory from its base, and
// nothing past it can be read.
#include "crashreport/machinecode/EPEHeaders.h"

#include <cstring>
#include <vector>

namespace {

const uint8_t* readableStart = nullptr;
size_t readableSize = 0;

bool InsideTheImage(const void* address, uint32_t size) {
    const auto at = reinterpret_cast<uintptr_t>(address), start = reinterpret_cast<uintptr_t>(readableStart);
    return at >= start && at - start <= readableSize && size <= readableSize - (at - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Aligned as a module's base is.
    std::vector<uint32_t> image((size + 3) / 4);
    if (size > 0) std::memcpy(image.data(), data, size);
    readableStart = reinterpret_cast<const uint8_t*>(image.data());
    readableSize = size;
    const crashreport::TMemoryProbe probe = InsideTheImage;
    if (!crashreport::FindNtHeaders(readableStart, probe)) return 0;
    for (unsigned index = 0; index <= crashreport::kDataDirectoryCount; ++index) {
        const auto directory = crashreport::FindImageDirectory(readableStart, index, probe);
        if (!directory.empty() && !InsideTheImage(directory.data(), static_cast<uint32_t>(directory.size()))) {
            __builtin_trap();
        }
    }
    for (const char* name : {".text", ".rsrc", ".debug_info", "JCLDEBUG"}) {
        const auto section = crashreport::FindImageSection(readableStart, name, probe);
        if (!section.empty() && !InsideTheImage(section.data(), static_cast<uint32_t>(section.size()))) {
            __builtin_trap();
        }
    }
    return 0;
}
