// Puts the leak-checking memory manager in front of the C++ run time's
// allocator: every form of the global operator new and operator delete goes
// through it. Linking this file in (with ELeaksCHeap.cpp, which does the
// same for the C heap) is what enables leak checking; whether it is on is
// decided at start-up from the module's RVDATA header.
//
// Built with frame pointers: each operator passes its own frame to the
// manager, whose return address is the allocating call.
#include "crashreport/leaks/ELeaks.h"
#include "crashreport/leaks/ELeaksRunTimeHeap.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace __gnu_cxx {
// The C++ run time's own: gives back what it keeps for the program's whole
// life (the pool for exceptions thrown when memory is exhausted).
void __freeres();
}  // namespace __gnu_cxx

namespace {

using crashreport::TBlockAllocator;
using crashreport::TBlockFamily;

// An over-aligned block of the run time's heap, made while checking is off:
// the word before it is no magic of the manager's, the one before that the
// start of what the heap gave.
void* PlainAlignedAllocate(size_t size, size_t alignment) {
    if (alignment < 2 * sizeof(void*)) alignment = 2 * sizeof(void*);
    if (size > SIZE_MAX - alignment - 2 * sizeof(void*)) return nullptr;
    void* raw = __real_malloc(size + alignment + 2 * sizeof(void*));
    if (!raw) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 2 * sizeof(void*) + alignment - 1) & ~(alignment - 1);
    reinterpret_cast<void**>(aligned)[-2] = raw;
    reinterpret_cast<void**>(aligned)[-1] = nullptr;
    return reinterpret_cast<void*>(aligned);
}

void PlainAlignedFree(void* block) { __real_free(static_cast<void**>(block)[-2]); }

// The manager's block while checking is on, else the run time's.
void* Allocate(size_t size, TBlockAllocator allocator, const void* frame, size_t alignment = 0) {
    for (;;) {
        if (size == 0) size = 1;
        void* block = crashreport::LeakTracking() ? crashreport::LeakGetMem(size, allocator, frame, alignment)
                      : alignment ? PlainAlignedAllocate(size, alignment)
                                  : __real_malloc(size);
        if (block) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateAligned(size_t size, std::align_val_t alignment, TBlockAllocator allocator, const void* frame) {
    return Allocate(size, allocator, frame, static_cast<size_t>(alignment));
}

void Free(void* block, TBlockFamily family, const void* frame) noexcept {
    if (crashreport::LeakMayOwn(block) && crashreport::LeakFreeMem(block, family, frame)) return;
    __real_free(block);
}

void FreeAligned(void* block, TBlockFamily family, const void* frame) noexcept {
    if (!block || (crashreport::LeakMayOwn(block) && crashreport::LeakFreeMem(block, family, frame))) return;
    PlainAlignedFree(block);
}

// The manager's start-up object: constructed before every other static
// object of the program and destroyed after all of them, so the leak report
// sees only what was never given back. The run time's blocks kept for the
// program's life are given back first, as the run time does for a leak
// checker.
struct TLeaksUnit {
    TLeaksUnit() { Guarded(crashreport::InitializeELeaks, "Error in ELeaks Initialization."); }
    ~TLeaksUnit() {
        __gnu_cxx::__freeres();
        Guarded(crashreport::FinalizeELeaks, "Error in ELeaks Finalization.");
    }

    static void Guarded(void (*body)(), const char* failure) noexcept {
        try {
            body();
        } catch (...) {
            MessageBoxA(nullptr, failure, "Error", MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST);
        }
    }
};

__attribute__((init_priority(101))) TLeaksUnit leaksUnit;

template <TBlockAllocator allocator>
void* AllocateNothrow(size_t size, const void* frame, size_t alignment = 0) noexcept {
    try {
        return Allocate(size, allocator, frame, alignment);
    } catch (...) {
        return nullptr;
    }
}

constexpr auto kNew = TBlockAllocator::New;
constexpr auto kNewArray = TBlockAllocator::NewArray;
constexpr auto kScalar = TBlockFamily::New;
constexpr auto kArray = TBlockFamily::NewArray;

}  // namespace

void* operator new(size_t size) { return Allocate(size, kNew, __builtin_frame_address(0)); }
void* operator new[](size_t size) { return Allocate(size, kNewArray, __builtin_frame_address(0)); }

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return AllocateNothrow<kNew>(size, __builtin_frame_address(0));
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return AllocateNothrow<kNewArray>(size, __builtin_frame_address(0));
}

void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment, kNew, __builtin_frame_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment, kNewArray, __builtin_frame_address(0));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateNothrow<kNew>(size, __builtin_frame_address(0), static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateNothrow<kNewArray>(size, __builtin_frame_address(0), static_cast<size_t>(alignment));
}

void operator delete(void* block) noexcept { Free(block, kScalar, __builtin_frame_address(0)); }
void operator delete[](void* block) noexcept { Free(block, kArray, __builtin_frame_address(0)); }
void operator delete(void* block, size_t) noexcept { Free(block, kScalar, __builtin_frame_address(0)); }
void operator delete[](void* block, size_t) noexcept { Free(block, kArray, __builtin_frame_address(0)); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block, kScalar, __builtin_frame_address(0)); }
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Free(block, kArray, __builtin_frame_address(0));
}

void operator delete(void* block, std::align_val_t) noexcept {
    FreeAligned(block, kScalar, __builtin_frame_address(0));
}
void operator delete[](void* block, std::align_val_t) noexcept {
    FreeAligned(block, kArray, __builtin_frame_address(0));
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    FreeAligned(block, kScalar, __builtin_frame_address(0));
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    FreeAligned(block, kArray, __builtin_frame_address(0));
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(block, kScalar, __builtin_frame_address(0));
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(block, kArray, __builtin_frame_address(0));
}
