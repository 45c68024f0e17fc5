/*
 * Builds a list of a 32-bit module's named exports with their addresses and code sizes, sorted by
 * address, and finds the export whose code covers a given address. ReadModuleExports walks the
 * export directory's name table and resolves each name through GetProcAddress. It measures an
 * entry with the procedure decoder when the entry lies in the module's code section.
 * FindFunctionAt binary-searches the list, so it relies on the address order that
 * ReadModuleExports leaves.
 */
#include "crashreport/core/EModuleExports.h"

#include "crashreport/core/ECoreMemory.h"
#include "crashreport/core/EHookDecoder.h"
#include "crashreport/core/EPEImage.h"

#include <algorithm>

namespace crashreport {
namespace {

constexpr uint32_t kMaxExportName = 256;

template <typename T>
const T* ImageArray(const void* module, uint32_t rva, uint32_t count) {
    const auto* items = reinterpret_cast<const T*>(static_cast<const uint8_t*>(module) + rva);
    // A null RVA, a byte count that would overflow 32 bits, or a range that is not readable all
    // give null.
    if (rva == 0 || count > UINT32_MAX / sizeof(T) || !IsValidBlockAddr(items, count * sizeof(T))) return nullptr;
    return items;
}

uint32_t CodeSize(uint32_t address, uint32_t codeStart, uint32_t codeEnd) {
    // An address outside the code section gets size 1, so FindFunctionAt still matches that exact
    // address. The decoder is given at most the bytes up to the section's end, and a result of 0
    // is raised to 1.
    if (address < codeStart || address >= codeEnd) return 1;
    const std::span<const uint8_t> code =
        ReadableBytes(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), codeEnd - address);
    return std::max<uint32_t>(GetProcedureCodeSize(code), 1);
}

}  // namespace

TRavelinFunctionsList ReadModuleExports(HMODULE module) {
    TRavelinFunctionsList functions;
    const IMAGE_NT_HEADERS32* headers = CheckedImageHeaders(module);
    const std::span<const uint8_t> directoryBytes = ImageDirectory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (headers == nullptr || directoryBytes.size() < sizeof(IMAGE_EXPORT_DIRECTORY)) return functions;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(directoryBytes.data());
    if (directory->Characteristics != 0) return functions;

    // Only indexes present in both the function and the name tables are walked.
    const uint32_t count = std::min(directory->NumberOfFunctions, directory->NumberOfNames);
    const auto* names = ImageArray<DWORD>(module, directory->AddressOfNames, count);
    if (names == nullptr) return functions;
    const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module));
    const uint32_t codeStart = base + headers->OptionalHeader.BaseOfCode;
    const uint32_t codeEnd = codeStart + headers->OptionalHeader.SizeOfCode;
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view name =
            ImageText(reinterpret_cast<const uint8_t*>(module) + names[i], kMaxExportName);
        if (name.empty()) continue;
        const std::string text(name);
        const auto address =
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetProcAddress(module, text.c_str())));
        if (address == 0) continue;
        functions.Add({text, address, CodeSize(address, codeStart, codeEnd)});
    }
    // Sorting by address is what FindFunctionAt's upper_bound relies on.
    functions.SortBy([](const TRavelinFunctionInfo& f) { return f.Address; });
    return functions;
}

const TRavelinFunctionInfo* FindFunctionAt(const TRavelinFunctionsList& functions, uint32_t address) {
    const auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                        [](uint32_t a, const auto& f) { return a < f->Address; });
    if (after == functions.begin()) return nullptr;
    const TRavelinFunctionInfo& function = **std::prev(after);
    // The unsigned difference checks both sides at once: with a function at 0x401000 of size 0x20,
    // 0x40101F matches and 0x401020 gives null.
    return address - function.Address < function.Size ? &function : nullptr;
}

}  // namespace crashreport
