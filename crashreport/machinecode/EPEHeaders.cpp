/*
 * Finds the NT headers, a data directory or a named section of a 32-bit PE image loaded in memory,
 * reading raw bytes at fixed offsets. Every lookup starts at FindNtHeaders, which checks the DOS
 * and PE signatures. Each ends at LoadedRange, which turns an RVA and size into a span only after
 * the caller's probe says all of it is readable. Fields are read with memcpy, so no alignment of
 * the header bytes is assumed.
 */
#include "crashreport/machinecode/EPEHeaders.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

constexpr uint32_t kDosHeaderSize = 64;
// This DOS header field holds the offset of the NT headers; it is read as signed so that a zero or
// negative value is refused.
constexpr uint32_t kHeadersOffsetField = 0x3C;
constexpr uint32_t kSectionHeaderSize = 40;
// Within the NT headers.
constexpr uint32_t kSectionCountField = 6;
constexpr uint32_t kOptionalHeaderSizeField = 20;
constexpr uint32_t kOptionalHeader = 24;
// In the 32-bit optional header the directory count sits at 92 and the 8-byte directory entries
// begin at 96.
constexpr uint32_t kDirectoryCountField = kOptionalHeader + 92;
constexpr uint32_t kDirectories = kOptionalHeader + 96;

uint32_t Read32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

uint16_t Read16(const uint8_t* at) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The loaded bytes at `rva`; empty when any is out of the address space or
// unreadable.
std::span<const uint8_t> LoadedRange(const void* image, uint32_t rva, uint32_t size, TMemoryProbe readable) {
    // An RVA of 0 marks an absent directory or section, and a zero size leaves nothing to read.
    if (rva == 0 || size == 0) return {};
    // Added in 64 bits so the end cannot wrap: on a 32-bit build, image 0xFFFF0000 plus rva
    // 0x20000 gives 0x100010000, past UINTPTR_MAX, and is refused.
    const uint64_t end = reinterpret_cast<uintptr_t>(image) + uint64_t{rva} + size;
    if (end > UINTPTR_MAX) return {};
    const uint8_t* start = static_cast<const uint8_t*>(image) + rva;
    if (!readable(start, size)) return {};
    return {start, size};
}

}  // namespace

const uint8_t* FindNtHeaders(const void* image, TMemoryProbe readable) {
    if (!image || !readable(image, kDosHeaderSize)) return nullptr;
    const auto* dos = static_cast<const uint8_t*>(image);
    const auto offset = static_cast<int32_t>(Read32(dos + kHeadersOffsetField));
    if (dos[0] != 'M' || dos[1] != 'Z' || offset <= 0) return nullptr;
    const std::span<const uint8_t> headers =
        LoadedRange(image, static_cast<uint32_t>(offset), kNtHeaders32Size, readable);
    if (headers.empty() || std::memcmp(headers.data(), "PE\0\0", 4) != 0) return nullptr;
    return headers.data();
}

std::span<const uint8_t> FindImageDirectory(const void* image, unsigned index, TMemoryProbe readable) {
    const uint8_t* nt = FindNtHeaders(image, readable);
    // The index must be below both the count the image declares and the 16 entries the header
    // holds; entry 15 ends at 24 + 96 + 8 * 16 = 248, inside the bytes already probed.
    if (!nt || index >= Read32(nt + kDirectoryCountField) || index >= kDataDirectoryCount) return {};
    const uint8_t* directory = nt + kDirectories + 8 * index;
    return LoadedRange(image, Read32(directory), Read32(directory + 4), readable);
}

std::span<const uint8_t> FindImageSection(const void* image, std::string_view name, TMemoryProbe readable) {
    const uint8_t* nt = FindNtHeaders(image, readable);
    if (!nt || name.size() > kSectionNameSize) return {};
    // The section table follows the optional header, whose size the file header gives, so it is
    // found by that size and not at a fixed offset.
    const uint64_t tableOffset = uint64_t{kOptionalHeader} + Read16(nt + kOptionalHeaderSizeField);
    const uint32_t count = Read16(nt + kSectionCountField);
    const uint8_t* sections = nt + tableOffset;
    if (!readable(sections, count * kSectionHeaderSize)) return {};
    // Section names are 8 bytes padded with zeros and unterminated when all 8 are used, so the
    // wanted name is padded the same way and all 8 bytes are compared; ".text" matches only
    // ".text\0\0\0".
    char wanted[kSectionNameSize] = {};
    std::copy(name.begin(), name.end(), wanted);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* section = sections + i * kSectionHeaderSize;
        if (std::memcmp(section, wanted, sizeof wanted) != 0) continue;
        // VirtualAddress at 12 and VirtualSize at 8 give the section's extent as loaded.
        return LoadedRange(image, Read32(section + 12), Read32(section + 8), readable);
    }
    return {};
}

}  // namespace crashreport
