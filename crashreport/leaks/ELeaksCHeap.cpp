// Puts the leak-checking memory manager in front of the C run time's heap:
// malloc, calloc, realloc, free, _msize, strdup and _strdup, and
// _aligned_malloc, _aligned_realloc and _aligned_free, wherever the program
// calls them (its own code, SQLite, zlib, the C++ run time). The linker
// sends every call of X to __wrap_X (crashreport_leaks_hook adds
// -Wl,--wrap=X for each); the routines that the run time's headers declare
// as imports are called through their import pointer, __imp_X, which is
// wrapped in its place by a pointer to the replacement.
//
// While checking is on, blocks are the manager's; otherwise, and for any
// block that is not the manager's (made before checking started, or by the
// run time itself), the run time's own routine does the work. Each routine
// behaves as the run time's does: malloc(0) gives a block, realloc(p, 0)
// frees p and gives null, a failure sets errno to ENOMEM.
//
// Built with frame pointers: each routine passes its own frame to the
// manager, whose return address is the allocating call.
#include "crashreport/leaks/ELeaks.h"
#include "crashreport/leaks/ELeaksRunTimeHeap.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

extern "C" {
// The import pointers of the routines the headers declare as imports.
extern size_t (*__real__imp___msize)(void* block);
extern void* (*__real__imp___aligned_malloc)(size_t size, size_t alignment);
extern void* (*__real__imp___aligned_realloc)(void* block, size_t size, size_t alignment);
extern void (*__real__imp___aligned_free)(void* block);
}

namespace {

using crashreport::LeakMayOwn;
using crashreport::TBlockAllocator;
using crashreport::TBlockFamily;

void* Failed() {
    errno = ENOMEM;
    return nullptr;
}

void* Checked(void* block) { return block ? block : Failed(); }

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

char* Duplicate(const char* text, const void* frame) {
    const size_t size = std::strlen(text) + 1;
    void* copy = Checked(crashreport::LeakGetMem(size, TBlockAllocator::Strdup, frame));
    return copy ? static_cast<char*>(std::memcpy(copy, text, size)) : nullptr;
}

void Free(void* block, TBlockFamily family, const void* frame) {
    if (LeakMayOwn(block) && crashreport::LeakFreeMem(block, family, frame)) return;
    if (family == TBlockFamily::AlignedCHeap) __real__imp___aligned_free(block);
    else __real_free(block);
}

// A reallocation of the manager's block, when it is one; empty otherwise.
crashreport::TLeakRealloc Reallocate(void* block, size_t size, TBlockFamily family, TBlockAllocator allocator,
                                     const void* frame, size_t alignment = 0) {
    if (!LeakMayOwn(block)) return {};
    return crashreport::LeakReallocMem(block, size, family, allocator, frame, alignment);
}

size_t BlockSize(void* block) {
    if (LeakMayOwn(block)) {
        if (const std::optional<size_t> size = crashreport::LeakBlockSize(block)) return *size;
    }
    return __real__imp___msize(block);
}

void* AlignedAllocate(size_t size, size_t alignment, TBlockAllocator allocator, const void* frame) {
    if (!IsPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!crashreport::LeakTracking()) return __real__imp___aligned_malloc(size, alignment);
    return Checked(crashreport::LeakGetMem(size, allocator, frame, alignment));
}

void* AlignedMalloc(size_t size, size_t alignment) {
    return AlignedAllocate(size, alignment, TBlockAllocator::AlignedMalloc, __builtin_frame_address(0));
}

void* AlignedRealloc(void* block, size_t size, size_t alignment) {
    const void* frame = __builtin_frame_address(0);
    if (!block) return AlignedAllocate(size, alignment, TBlockAllocator::AlignedRealloc, frame);
    if (size == 0) {
        Free(block, TBlockFamily::AlignedCHeap, frame);
        return nullptr;
    }
    if (!IsPowerOfTwo(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    const crashreport::TLeakRealloc moved =
        Reallocate(block, size, TBlockFamily::AlignedCHeap, TBlockAllocator::AlignedRealloc, frame, alignment);
    if (moved.Ours) return Checked(moved.Block);
    return __real__imp___aligned_realloc(block, size, alignment);
}

void AlignedFree(void* block) {
    if (block) Free(block, TBlockFamily::AlignedCHeap, __builtin_frame_address(0));
}

}  // namespace

extern "C" {

void* __wrap_malloc(size_t size) {
    if (!crashreport::LeakTracking()) return __real_malloc(size);
    return Checked(crashreport::LeakGetMem(size, TBlockAllocator::Malloc, __builtin_frame_address(0)));
}

void* __wrap_calloc(size_t count, size_t size) {
    if (!crashreport::LeakTracking()) return __real_calloc(count, size);
    if (size != 0 && count > SIZE_MAX / size) return Failed();
    void* block = crashreport::LeakGetMem(count * size, TBlockAllocator::Calloc, __builtin_frame_address(0));
    return block ? std::memset(block, 0, count * size) : Failed();
}

void* __wrap_realloc(void* block, size_t size) {
    const void* frame = __builtin_frame_address(0);
    if (!block) {
        if (!crashreport::LeakTracking()) return __real_malloc(size);
        return Checked(crashreport::LeakGetMem(size, TBlockAllocator::Realloc, frame));
    }
    if (size == 0) {
        Free(block, TBlockFamily::CHeap, frame);
        return nullptr;
    }
    const crashreport::TLeakRealloc moved = Reallocate(block, size, TBlockFamily::CHeap, TBlockAllocator::Realloc, frame);
    if (moved.Ours) return Checked(moved.Block);
    // A block of the run time's stays the run time's.
    return __real_realloc(block, size);
}

void __wrap_free(void* block) { Free(block, TBlockFamily::CHeap, __builtin_frame_address(0)); }

char* __wrap_strdup(const char* text) {
    if (!crashreport::LeakTracking() || !text) return __real_strdup(text);
    return Duplicate(text, __builtin_frame_address(0));
}

char* __wrap__strdup(const char* text) {
    if (!crashreport::LeakTracking() || !text) return __real__strdup(text);
    return Duplicate(text, __builtin_frame_address(0));
}

// The wrapped import pointers: a call through __imp_X reaches these.
size_t (*__wrap__imp___msize)(void* block) = BlockSize;
void* (*__wrap__imp___aligned_malloc)(size_t size, size_t alignment) = AlignedMalloc;
void* (*__wrap__imp___aligned_realloc)(void* block, size_t size, size_t alignment) = AlignedRealloc;
void (*__wrap__imp___aligned_free)(void* block) = AlignedFree;
}
