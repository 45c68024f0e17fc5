#pragma once

#include "framework/UniqueHandle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crashreport {

struct VirtualMemoryTraits {
    using Handle = void*;
    static Handle invalid() { return nullptr; }
    static void close(Handle memory) { VirtualFree(memory, 0, MEM_RELEASE); }
};
using UniqueVirtualMemory = framework::UniqueHandle<VirtualMemoryTraits>;

// Executable memory for trampolines, in pages of its own (never the heap,
// whose neighbouring blocks would become executable). Slots are
// PAGE_EXECUTE_READ; they are filled through WriteCode.
class TTrampolinePool {
public:
    static constexpr size_t kSlotSize = 64;

    TTrampolinePool() = default;
    TTrampolinePool(const TTrampolinePool&) = delete;
    TTrampolinePool& operator=(const TTrampolinePool&) = delete;

    // A free slot of kSlotSize bytes. Throws framework::Win32Error when no
    // memory can be had.
    uint8_t* Allocate();
    // Takes back a slot that was never made reachable. A slot that code has
    // jumped through is never given back.
    void Free(uint8_t* slot);

private:
    std::vector<UniqueVirtualMemory> chunks_;
    std::vector<uint8_t*> free_;
};

}  // namespace crashreport
