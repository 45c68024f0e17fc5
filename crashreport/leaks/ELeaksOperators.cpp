// Puts the leak-checking memory manager in front of the C++ run time's
// allocator: every form of the global operator new and operator delete goes
// through it. Linking this file in is what enables leak checking; whether it
// is on is decided at start-up from the module's RVDATA header.
//
// Built with frame pointers: each operator new passes its own frame to the
// manager, whose return address is the allocating call.
#include "crashreport/leaks/ELeaks.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

using crashreport::LeakFreeMem;
using crashreport::LeakGetMem;

void* Allocate(size_t size, const void* frame) {
    for (;;) {
        if (size == 0) size = 1;
        if (void* block = crashreport::LeakTracking() ? LeakGetMem(size, frame) : std::malloc(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

// An over-aligned block: the manager's block with room to move the start to
// the alignment; the word before the aligned start says where the block
// begins.
void* AllocateAligned(size_t size, std::align_val_t alignment, const void* frame) {
    const size_t align = static_cast<size_t>(alignment) < sizeof(void*) ? sizeof(void*) : static_cast<size_t>(alignment);
    if (size > SIZE_MAX - align) throw std::bad_alloc();
    void* block = Allocate(size + align, frame);
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(block) + align) & ~(uintptr_t{align} - 1);
    reinterpret_cast<void**>(aligned)[-1] = block;
    return reinterpret_cast<void*>(aligned);
}

// Until checking was on once, no block can be the manager's: the heap frees
// it at once.
void Free(void* block, const void* frame) noexcept {
    if (crashreport::LeakEverTracked()) LeakFreeMem(block, frame);
    else std::free(block);
}

void FreeAligned(void* aligned, const void* frame) noexcept {
    if (aligned) Free(static_cast<void**>(aligned)[-1], frame);
}

// The manager's start-up object: constructed before every other static
// object of the program and destroyed after all of them, so the leak report
// sees only what was never given back.
struct TLeaksUnit {
    TLeaksUnit() { Guarded(crashreport::InitializeELeaks, "Error in ELeaks Initialization."); }
    ~TLeaksUnit() { Guarded(crashreport::FinalizeELeaks, "Error in ELeaks Finalization."); }

    static void Guarded(void (*body)(), const char* failure) noexcept {
        try {
            body();
        } catch (...) {
            MessageBoxA(nullptr, failure, "Error", MB_ICONWARNING | MB_TASKMODAL | MB_TOPMOST);
        }
    }
};

__attribute__((init_priority(101))) TLeaksUnit leaksUnit;

}  // namespace

void* operator new(size_t size) { return Allocate(size, __builtin_frame_address(0)); }
void* operator new[](size_t size) { return Allocate(size, __builtin_frame_address(0)); }

void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, __builtin_frame_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size, __builtin_frame_address(0));
    } catch (...) {
        return nullptr;
    }
}

void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment, __builtin_frame_address(0));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment, __builtin_frame_address(0));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, alignment, __builtin_frame_address(0));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, alignment, __builtin_frame_address(0));
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* block) noexcept { Free(block, __builtin_frame_address(0)); }
void operator delete[](void* block) noexcept { Free(block, __builtin_frame_address(0)); }
void operator delete(void* block, size_t) noexcept { Free(block, __builtin_frame_address(0)); }
void operator delete[](void* block, size_t) noexcept { Free(block, __builtin_frame_address(0)); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block, __builtin_frame_address(0)); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block, __builtin_frame_address(0)); }

void operator delete(void* block, std::align_val_t) noexcept { FreeAligned(block, __builtin_frame_address(0)); }
void operator delete[](void* block, std::align_val_t) noexcept { FreeAligned(block, __builtin_frame_address(0)); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { FreeAligned(block, __builtin_frame_address(0)); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { FreeAligned(block, __builtin_frame_address(0)); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(block, __builtin_frame_address(0));
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    FreeAligned(block, __builtin_frame_address(0));
}
