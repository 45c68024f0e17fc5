#pragma once

#include <cstdint>
#include <optional>

namespace installer {

// The configuration document appended to the installer's executable is
// followed by a 32-bit little-endian length N counting the document and N
// itself.
struct AppendedBlock {
    uint64_t offset;  // where the document starts
    uint64_t size;    // its length, N - 4
};

// Where the document lies in a file of `fileSize` bytes whose last four bytes
// read `trailer`; nothing when no block is there (N is 0, below 4 or larger
// than the file).
std::optional<AppendedBlock> LocateAppendedBlock(uint64_t fileSize, uint32_t trailer);

}  // namespace installer
