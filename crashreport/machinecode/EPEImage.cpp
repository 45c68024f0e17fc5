#include "crashreport/machinecode/EPEImage.h"

#include "crashreport/machinecode/ECoreMemory.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

const uint8_t* At(const void* module, uint32_t rva) {
    return static_cast<const uint8_t*>(module) + rva;
}

std::span<const uint8_t> LoadedRange(const void* module, uint32_t rva, uint32_t size) {
    if (rva == 0 || size == 0) return {};
    const uint64_t end = reinterpret_cast<uintptr_t>(module) + uint64_t{rva} + size;
    if (end > UINTPTR_MAX || !IsValidBlockAddr(At(module, rva), size)) return {};
    return {At(module, rva), size};
}

}  // namespace

const IMAGE_NT_HEADERS32* CheckedImageHeaders(const void* module) {
    if (!module || !IsValidBlockAddr(module, sizeof(IMAGE_DOS_HEADER))) return nullptr;
    const auto* dos = static_cast<const IMAGE_DOS_HEADER*>(module);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return nullptr;
    const std::span<const uint8_t> headers =
        LoadedRange(module, static_cast<uint32_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS32));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(headers.data());
    if (headers.empty() || nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
    return nt;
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
    const IMAGE_NT_HEADERS32* nt = CheckedImageHeaders(module);
    if (!nt || index >= nt->OptionalHeader.NumberOfRvaAndSizes ||
        index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES) {
        return {};
    }
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[index];
    return LoadedRange(module, directory.VirtualAddress, directory.Size);
}

std::span<const uint8_t> ImageSection(const void* module, std::string_view name) {
    const IMAGE_NT_HEADERS32* nt = CheckedImageHeaders(module);
    if (!nt || name.size() > IMAGE_SIZEOF_SHORT_NAME) return {};
    const auto* sections = reinterpret_cast<const IMAGE_SECTION_HEADER*>(
        reinterpret_cast<const uint8_t*>(&nt->OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader);
    const uint32_t count = nt->FileHeader.NumberOfSections;
    if (!IsValidBlockAddr(sections, count * sizeof *sections)) return {};
    char wanted[IMAGE_SIZEOF_SHORT_NAME] = {};
    std::copy(name.begin(), name.end(), wanted);
    for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(sections[i].Name, wanted, sizeof wanted) != 0) continue;
        return LoadedRange(module, sections[i].VirtualAddress, sections[i].Misc.VirtualSize);
    }
    return {};
}

std::string_view ImageText(const void* text, uint32_t maxLength) {
    const std::span<const uint8_t> bytes = ReadableBytes(text, maxLength);
    const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
    if (end == bytes.end()) return {};
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<size_t>(end - bytes.begin())};
}

}  // namespace crashreport
