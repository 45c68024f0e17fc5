// What the leak programs do with the leak checker in front of their
// operator new and C heap: leak known blocks from known routines (by new,
// new[], malloc, calloc, realloc, strdup and _aligned_malloc), free others,
// make the memory errors the checker catches on free, hand blocks to the
// leak library's checker and take blocks from it, free blocks made before
// the checker started and after it stopped, and run an allocation storm on
// eight threads; the leak library leaks one block of its own. What the leak
// reports must hold is printed on stdout, one line per group:
//   expect|<module>|<type>|<total size>|<count>|<allocating routine>|<allocator>
// one line per memory error, in the order they are made:
//   error|overrun|multifree|mismatch|<routine that frees>
// the storm's outcome as "storm|ok" or "storm|lost|<blocks>", and
// "late|done" once the blocks freed after the report are gone. The checker
// script compares them with the reports (on stderr, or in the central
// handler's log).
#include "tests/crashreport/leaks/LeakScenario.h"

#include "crashreport/leaks/ELeaks.h"
#include "framework/Thread.h"
#include "tests/crashreport/leaks/LeakLibrary.h"

#include <windows.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept out of the optimiser's reach: a leak nobody can see could be elided.
void* volatile kept[16];

// Made before the checker starts (in the run time's own start-up, before any
// static object), freed while it checks and after it stopped.
void* volatile early;
void* volatile earlyToGrow;
// Leaked at the report, freed after it.
void* volatile freedLate;

void FreeAfterTheReport() {
    std::free(freedLate);
    std::free(earlyToGrow);
    std::printf("late|done\n");
    std::fflush(stdout);
}

void AllocateBeforeTheChecker() {
    early = std::malloc(40);
    earlyToGrow = strdup("made before the checker");
    // Registered before the checker's own end: runs after its report.
    std::atexit(FreeAfterTheReport);
}

// The run time calls the entries of this section before the static objects'
// constructors, the checker's first among those.
__attribute__((section(".CRT$XCU"), used)) void (*const beforeTheChecker)() = AllocateBeforeTheChecker;

class TLeakyWidget {
public:
    virtual ~TLeakyWidget() = default;
    char name[20] = "widget";
};

// The count is volatile so that the loop stays one loop: unrolled, its two
// allocations would be two call sites.
volatile int twice = 2;

__attribute__((noinline)) void LeakTwoBuffers() {
    for (int i = 0; i < twice; ++i) kept[i] = new char[48];  // leak: two buffers
}

__attribute__((noinline)) void LeakWidget() {
    kept[2] = new TLeakyWidget;  // leak: widget
}

__attribute__((noinline)) void LeakDataBlock() {
    kept[3] = new int[25];  // leak: data block
}

__attribute__((noinline)) void LeakMallocBlock() {
    kept[4] = std::malloc(30);  // leak: malloc
}

__attribute__((noinline)) void LeakCallocBlock() {
    kept[5] = std::calloc(4, 10);  // leak: calloc
}

__attribute__((noinline)) void LeakReallocBlock() {
    void* block = std::malloc(8);
    kept[6] = std::realloc(block, 64);  // leak: realloc
}

__attribute__((noinline)) void LeakStrdupBlock() {
    kept[7] = strdup("duplicated");  // leak: strdup
}

__attribute__((noinline)) void LeakAlignedBlock() {
    kept[8] = _aligned_malloc(48, 64);  // leak: aligned
}

__attribute__((noinline)) void LeakUntilAfterTheReport() {
    freedLate = std::malloc(20);  // leak: freed after the report
}

// Blocks of the run time's from before the checker, and blocks that cross
// between this program's checker and the library's, all given back without
// a report.
__attribute__((noinline)) void FreeBlocksOfOthers() {
    std::free(early);
    earlyToGrow = std::realloc(earlyToGrow, 4000);
    std::free(DuplicateInLibrary("made in the library"));
    FreeInLibrary(std::malloc(12));
}

__attribute__((noinline)) void UseAndFree() {
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) words.push_back(std::string(40 + i % 50, 'x'));
    auto widget = std::make_unique<TLeakyWidget>();
    delete[] new char[48];
}

// Each error goes through volatile pointers so the compiler neither sees
// nor removes it (a store into a block about to be freed is otherwise dead).
__attribute__((noinline)) void OverrunByOne() {
    char* volatile block = new char[10];
    static_cast<volatile char*>(block)[10] = 1;
    delete[] block;
}

__attribute__((noinline)) void UnderrunHeader() {
    char* volatile block = new char[10];
    static_cast<volatile char*>(block)[-1] = 0x55;
    delete[] block;
}

__attribute__((noinline)) void FreeTwice() {
    char* volatile block = new char[10];
    delete[] block;
    delete[] block;
}

__attribute__((noinline)) void DeleteMallocBlock() {
    void* volatile block = std::malloc(16);
    ::operator delete(block);
}

__attribute__((noinline)) void FreeArrayBlock() {
    char* volatile block = new char[16];
    std::free(block);
}

__attribute__((noinline)) void AlignedFreeOfMallocBlock() {
    void* volatile block = std::malloc(16);
    _aligned_free(block);
}

__attribute__((noinline)) void FreeAlignedBlock() {
    void* volatile block = _aligned_malloc(16, 32);
    std::free(block);
}

__attribute__((noinline)) void OverrunMallocBlock() {
    char* volatile block = static_cast<char*>(std::malloc(10));
    static_cast<volatile char*>(block)[10] = 1;
    std::free(block);
}

__attribute__((noinline)) void ReallocFreedBlock() {
    void* volatile block = std::malloc(10);
    std::free(block);
    void* moved = std::realloc(block, 20);
    if (moved) std::printf("reallocated|a freed block\n");
}

class TStormThread : public framework::TThread {
protected:
    void Execute() override {
        std::vector<char*> slots(64, nullptr);
        for (int i = 0; i < 125000; ++i) {
            char*& slot = slots[i % slots.size()];
            delete[] slot;
            slot = new char[8 + (i * 37) % 500];
        }
        for (char* slot : slots) delete[] slot;
    }
};

void Storm() {
    const uint32_t before = crashreport::AllocatedBlockCount();
    {
        std::vector<std::unique_ptr<TStormThread>> threads;
        for (int i = 0; i < 8; ++i) threads.push_back(std::make_unique<TStormThread>());
        for (auto& thread : threads) thread->Start();
        for (auto& thread : threads) thread->WaitFor();
    }
    const uint32_t after = crashreport::AllocatedBlockCount();
    if (after == before) std::printf("storm|ok\n");
    else std::printf("storm|lost|%d\n", static_cast<int>(after - before));
}

}  // namespace

void RunLeaksAndErrors() {
    std::printf("checking|%s\n", crashreport::LeakCheckingActive() ? "on" : "off");
    LeakTwoBuffers();
    LeakWidget();
    LeakDataBlock();
    LeakMallocBlock();
    LeakCallocBlock();
    LeakReallocBlock();
    LeakStrdupBlock();
    LeakAlignedBlock();
    LeakUntilAfterTheReport();
    UseAndFree();
    FreeBlocksOfOthers();
    LeakFromLibrary();
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* program = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    std::printf("expect|%s|Data|96|2|LeakTwoBuffers|new[]\n", program);
    std::printf("expect|%s|(anonymous namespace)::TLeakyWidget|%u|1|LeakWidget|new\n", program,
                static_cast<unsigned>(sizeof(TLeakyWidget)));
    std::printf("expect|%s|Data|100|1|LeakDataBlock|new[]\n", program);
    std::printf("expect|%s|Data|30|1|LeakMallocBlock|malloc\n", program);
    std::printf("expect|%s|Data|40|1|LeakCallocBlock|calloc\n", program);
    std::printf("expect|%s|Data|64|1|LeakReallocBlock|realloc\n", program);
    std::printf("expect|%s|Data|11|1|LeakStrdupBlock|strdup\n", program);
    std::printf("expect|%s|Data|48|1|LeakAlignedBlock|_aligned_malloc\n", program);
    std::printf("expect|%s|Data|20|1|LeakUntilAfterTheReport|malloc\n", program);
    std::printf("expect|leak_library.dll|Data|72|1|LeakFromLibrary|new[]\n");

    const struct {
        const char* kind;
        const char* routine;
        void (*run)();
    } errors[] = {
        {"overrun", "OverrunByOne", OverrunByOne},
        {"overrun", "UnderrunHeader", UnderrunHeader},
        {"multifree", "FreeTwice", FreeTwice},
        {"mismatch", "DeleteMallocBlock", DeleteMallocBlock},
        {"mismatch", "FreeArrayBlock", FreeArrayBlock},
        {"mismatch", "AlignedFreeOfMallocBlock", AlignedFreeOfMallocBlock},
        {"mismatch", "FreeAlignedBlock", FreeAlignedBlock},
        {"overrun", "OverrunMallocBlock", OverrunMallocBlock},
        {"multifree", "ReallocFreedBlock", ReallocFreedBlock},
    };
    // Without the checker these would be the heap's own faults.
    for (const auto& error : errors) {
        if (!crashreport::LeakCheckingActive()) break;
        std::printf("error|%s|%s\n", error.kind, error.routine);
        std::fflush(stdout);
        error.run();
    }
    std::printf("errors|done\n");
    std::fflush(stdout);
}

void RunStorm() {
    Storm();
    std::fflush(stdout);
}
