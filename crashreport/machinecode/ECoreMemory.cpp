/*
 * Probes memory before the crash reporter reads it by asking VirtualQuery about one region at a
 * time. A region counts only when it is committed and has one of the plain readable protections.
 * GetReadableSize underlies IsValidBlockAddr and ReadableBytes, and ResolveImportThunk uses the
 * probes before each of its reads.
 */
#include "crashreport/machinecode/ECoreMemory.h"

#include <windows.h>

#include <cstring>

namespace crashreport {
namespace {

bool IsReadableRegion(const MEMORY_BASIC_INFORMATION& region) {
    if (region.State != MEM_COMMIT) return false;
    // Exact values only: PAGE_GUARD or PAGE_NOCACHE combined with any of
    // these makes the region count as unreadable.
    switch (region.Protect) {
    case PAGE_READONLY:
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE:
    case PAGE_EXECUTE_READ:
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        return true;
    default:
        return false;
    }
}

}  // namespace

uint32_t GetReadableSize(const void* address, uint32_t size) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    uint64_t counted = 0;
    // Each pass jumps to the end of the region that holds the current address. With start 0x10F00
    // and size 0x300, a region ending at 0x11000 gives 0x100. A readable next region that reaches
    // past 0x11200 then ends the loop, and 0x300 is returned.
    while (counted < size) {
        const uint64_t at = start + counted;
        // The sums are 64-bit, so a region reaching the top of a 32-bit address space ends the
        // walk instead of wrapping.
        if (at > UINTPTR_MAX) break;
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), &region,
                         sizeof region) != sizeof region ||
            !IsReadableRegion(region)) {
            break;
        }
        const uint64_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + uint64_t{region.RegionSize};
        counted = regionEnd - start;
    }
    return static_cast<uint32_t>(counted < size ? counted : size);
}

bool IsValidBlockAddr(const void* address, uint32_t size) {
    return GetReadableSize(address, size) == size;
}

std::span<const uint8_t> ReadableBytes(const void* address, uint32_t size) {
    return {static_cast<const uint8_t*>(address), GetReadableSize(address, size)};
}

void* ResolveImportThunk(void* address) {
    if (!IsValidBlockAddr(address, 8)) return address;
    const auto* code = static_cast<const uint8_t*>(address);
    if (code[0] != 0xFF || code[1] != 0x25) return address;
    void* const* pointer;
    // memcpy reads the unaligned operand that follows the two opcode bytes; that operand is the
    // address of the slot holding the target.
    std::memcpy(&pointer, code + 2, sizeof pointer);
    // The slot is probed before it is dereferenced, because the thunk's operand may point
    // anywhere.
    if (!IsValidBlockAddr(pointer, sizeof *pointer)) return address;
    return *pointer;
}

}  // namespace crashreport
