/*
 * Caches per-page readability for the leak report in a table from VirtualAlloc, one byte per page.
 * IsReadable answers single-page ranges from the table and fills an entry the first time a page is
 * asked about; ranges that span pages go to IsValidBlockAddr.
 */
#include "crashreport/leaks/ELeaksPageCache.h"

#include "crashreport/machinecode/ECoreMemory.h"

#include <windows.h>

namespace crashreport {
namespace {

constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageCount = 1u << (32 - kPageShift);

const void* Pointer(uint32_t address) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(address)); }

}  // namespace

// The cache comes straight from the system: the report runs while the heap
// is the manager's own business.
TPageCache::TPageCache()
    : pages_(static_cast<uint8_t*>(VirtualAlloc(nullptr, kPageCount, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {}

TPageCache::~TPageCache() {
    if (pages_) VirtualFree(pages_, 0, MEM_RELEASE);
}

bool TPageCache::IsReadable(uint32_t address, uint32_t size) {
    if (size == 0) return true;
    // Ranges past the 4 GB top are refused. The sum is widened to 64 bits, so 0xFFFFF000 plus
    // 0x2000 gives 0x100001000 and is refused, where 32-bit arithmetic would wrap it to a small
    // address.
    if (address + uint64_t{size} > 0x100000000ull) return false;
    const uint32_t page = address >> kPageShift;
    if (!pages_ || page != (address + size - 1) >> kPageShift) return IsValidBlockAddr(Pointer(address), size);
    if (pages_[page] == 0) {
        const uint32_t pageStart = page << kPageShift;
        pages_[page] = IsValidBlockAddr(Pointer(pageStart), 1u << kPageShift) ? 1 : 2;
    }
    return pages_[page] == 1;
}

}  // namespace crashreport
