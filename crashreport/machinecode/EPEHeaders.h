#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The headers of a 32-bit PE image as loaded, read in place: the DOS
// header's "MZ" and its offset of the NT headers, the NT headers ("PE\0\0",
// the file header, the optional header with its data directories) and the
// section table. A loaded module may be damaged or made to mislead: every
// read asks the memory probe first, and offsets are added in 64 bits. The
// Windows types over the same bytes are EPEImage.h's.
namespace crashreport {

// Whether `size` bytes at `address` can be read.
using TMemoryProbe = bool (*)(const void* address, uint32_t size);

inline constexpr uint32_t kNtHeaders32Size = 248;
inline constexpr unsigned kDataDirectoryCount = 16;
inline constexpr size_t kSectionNameSize = 8;

// The NT headers of the image at `image`: 64 readable bytes starting "MZ"
// with a positive header offset that stays inside the address space, and
// kNtHeaders32Size readable bytes there starting "PE\0\0". nullptr
// otherwise.
const uint8_t* FindNtHeaders(const void* image, TMemoryProbe readable);

// The loaded bytes of data directory `index`; empty when the image lacks it
// or its bytes are not all readable.
std::span<const uint8_t> FindImageDirectory(const void* image, unsigned index, TMemoryProbe readable);

// The loaded bytes of the section named `name` (at most kSectionNameSize
// characters, as in the section table); empty when there is none or it is
// not readable.
std::span<const uint8_t> FindImageSection(const void* image, std::string_view name, TMemoryProbe readable);

}  // namespace crashreport
