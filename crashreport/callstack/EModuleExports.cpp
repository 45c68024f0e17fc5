#include "crashreport/callstack/EModuleExports.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EHookDecoder.h"
#include "crashreport/machinecode/EPEImage.h"

#include <algorithm>

namespace crashreport {
namespace {

constexpr uint32_t kMaxExportName = 256;

template <typename T>
const T* ImageArray(const void* module, uint32_t rva, uint32_t count) {
    const auto* items = reinterpret_cast<const T*>(static_cast<const uint8_t*>(module) + rva);
    if (rva == 0 || count > UINT32_MAX / sizeof(T) || !IsValidBlockAddr(items, count * sizeof(T))) return nullptr;
    return items;
}

// The code of an export at `address` up to its first return, within
// [codeStart, codeEnd) and no further than `next`, where the next export
// starts: the code up to there when no return comes first. So every byte of
// code is measured at most once, whatever the exports. 1 for an address
// outside the code.
uint32_t CodeSize(uint32_t address, uint32_t next, uint32_t codeStart, uint32_t codeEnd) {
    if (address < codeStart || address >= codeEnd) return 1;
    const uint32_t end = std::min(next, codeEnd);
    const std::span<const uint8_t> code =
        ReadableBytes(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), end - address);
    if (code.empty()) return 1;
    const uint32_t length = CodeLengthToReturn(code);
    return length != 0 ? length : static_cast<uint32_t>(code.size());
}

}  // namespace

TRavelinFunctionsList ReadModuleExports(HMODULE module) {
    TRavelinFunctionsList functions;
    const IMAGE_NT_HEADERS32* headers = CheckedImageHeaders(module);
    const std::span<const uint8_t> directoryBytes = ImageDirectory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
    if (headers == nullptr || directoryBytes.size() < sizeof(IMAGE_EXPORT_DIRECTORY)) return functions;
    const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(directoryBytes.data());
    if (directory->Characteristics != 0) return functions;

    // The addresses, names and ordinals lie within the export directory's
    // data, so their counts can be no larger than it holds. A table that
    // claims more is damaged, and GetProcAddress, which searches it, is not
    // asked.
    const uint64_t tables = uint64_t{directory->NumberOfFunctions} * sizeof(DWORD) +
                            uint64_t{directory->NumberOfNames} * (sizeof(DWORD) + sizeof(WORD));
    if (tables > directoryBytes.size() - sizeof(IMAGE_EXPORT_DIRECTORY)) return functions;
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
        // Names reach report lines: a control character in one becomes a
        // blank.
        functions.Add({RemoveControlChars(text), address, 0});
    }
    functions.SortBy([](const TRavelinFunctionInfo& f) { return f.Address; });
    // Sorted, each export's code ends at the latest where the next one
    // starts; names of one address share their size.
    const int total = functions.Count();
    for (int i = 0; i < total;) {
        const uint32_t address = functions.GetItem(i)->Address;
        int next = i + 1;
        while (next < total && functions.GetItem(next)->Address == address) ++next;
        const uint32_t bound = next < total ? functions.GetItem(next)->Address : codeEnd;
        const uint32_t size = CodeSize(address, bound, codeStart, codeEnd);
        for (; i < next; ++i) functions.GetItem(i)->Size = size;
    }
    return functions;
}

const TRavelinFunctionInfo* FindFunctionAt(const TRavelinFunctionsList& functions, uint32_t address) {
    const auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                        [](uint32_t a, const auto& f) { return a < f->Address; });
    if (after == functions.begin()) return nullptr;
    const TRavelinFunctionInfo& function = **std::prev(after);
    return address - function.Address < function.Size ? &function : nullptr;
}

}  // namespace crashreport
