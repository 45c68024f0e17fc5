// The installer's own file: where the appended configuration lies (its
// trailing length), and the deciphering of each stored value.
#include "installer/AppendedBlock.h"
#include "installer/uEncrypt.h"
#include "tools/appinfo-pack/AppInfoEncoder.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The block's values are short texts; longer inputs only cost time.
    if (size > 1024) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    if (size >= 4) {
        const uint32_t trailer = data[size - 4] | data[size - 3] << 8 | data[size - 2] << 16 |
                                 static_cast<uint32_t>(data[size - 1]) << 24;
        const auto block = installer::LocateAppendedBlock(size, trailer);
        if (block && (block->offset + block->size + 4 != size)) __builtin_trap();
    }
    // Each value is whatever text an element held.
    const std::string plain = installer::Decrypt(file, installer::kConfigurationKey);
    if (plain.size() > size) __builtin_trap();
    // The packing tool's encoder is its inverse: any bytes come back.
    if (installer::Decrypt(tools::Encrypt(file, installer::kConfigurationKey), installer::kConfigurationKey) != file) {
        __builtin_trap();
    }
    return 0;
}
