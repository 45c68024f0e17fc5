/*
 * Hands out fixed-size slots carved from 64 KiB executable chunks that stay allocated for the
 * pool's lifetime; freed slots go back on a stack and are reused before a new chunk is allocated.
 */
#include "crashreport/machinecode/ETrampolinePool.h"

#include "framework/Win32Error.h"

namespace crashreport {
namespace {

// One allocation granule of the address space.
constexpr size_t kChunkSize = 64 * 1024;

}  // namespace

uint8_t* TTrampolinePool::Allocate() {
    if (free_.empty()) {
        UniqueVirtualMemory chunk(VirtualAlloc(nullptr, kChunkSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ));
        if (!chunk) throw framework::Win32Error("VirtualAlloc", "trampoline memory");
        auto* base = static_cast<uint8_t*>(chunk.get());
        chunks_.push_back(std::move(chunk));
        // Pushed from the top down, so the stack gives the lowest slot first; 64 KiB in 64-byte
        // slots makes 1024 slots.
        for (size_t offset = kChunkSize; offset >= kSlotSize; offset -= kSlotSize) {
            free_.push_back(base + offset - kSlotSize);
        }
    }
    uint8_t* slot = free_.back();
    free_.pop_back();
    return slot;
}

void TTrampolinePool::Free(uint8_t* slot) {
    free_.push_back(slot);
}

}  // namespace crashreport
