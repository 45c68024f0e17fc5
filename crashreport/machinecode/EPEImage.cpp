/*
 * Binds the byte-level header readers to the process's memory probe IsValidBlockAddr and views
 * their results through the Windows header types. The static asserts tie the sizes the readers
 * assume to those types, so a mismatch fails the build instead of letting a struct reach past the
 * probed bytes. Each flag query rereads the headers through CheckedImageHeaders.
 */
#include "crashreport/machinecode/EPEImage.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EPEHeaders.h"

#include <algorithm>

namespace crashreport {

// The Windows types over the bytes that EPEHeaders.cpp reads.
static_assert(sizeof(IMAGE_NT_HEADERS32) == kNtHeaders32Size);
static_assert(IMAGE_NUMBEROF_DIRECTORY_ENTRIES == kDataDirectoryCount);
static_assert(IMAGE_SIZEOF_SHORT_NAME == kSectionNameSize);

const IMAGE_NT_HEADERS32* CheckedImageHeaders(const void* module) {
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(FindNtHeaders(module, IsValidBlockAddr));
}

bool IsConsoleImage(const void* module) {
    const IMAGE_NT_HEADERS32* nt = CheckedImageHeaders(module);
    return nt && nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

bool IsDLLImage(const void* module) {
    const IMAGE_NT_HEADERS32* nt = CheckedImageHeaders(module);
    return nt && (nt->FileHeader.Characteristics & IMAGE_FILE_DLL) != 0;
}

std::span<const uint8_t> ImageDirectory(const void* module, unsigned index) {
    return FindImageDirectory(module, index, IsValidBlockAddr);
}

std::span<const uint8_t> ImageSection(const void* module, std::string_view name) {
    return FindImageSection(module, name, IsValidBlockAddr);
}

// Gives a view into the image's own memory up to the first zero; when no zero lies within the
// readable bytes, the text is refused rather than cut short.
std::string_view ImageText(const void* text, uint32_t maxLength) {
    const std::span<const uint8_t> bytes = ReadableBytes(text, maxLength);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    if (end == bytes.end()) return {};
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(end - bytes.begin())};
}

}  // namespace crashreport
