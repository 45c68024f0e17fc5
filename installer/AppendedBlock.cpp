/*
 * Turns a file's size and its trailing length field into the appended document's offset and size.
 */
#include "installer/AppendedBlock.h"

namespace installer {

std::optional<AppendedBlock> LocateAppendedBlock(uint64_t fileSize, uint32_t trailer) {
    if (fileSize < 4 || trailer < 4 || trailer > fileSize) return std::nullopt;
    return AppendedBlock{fileSize - trailer, trailer - 4u};
}

}  // namespace installer
