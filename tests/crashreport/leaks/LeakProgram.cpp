// What the leak programs do with the leak checker in front of their
// operator new: leak known blocks from known routines, free others, make the
// memory errors the checker catches on free, and run an allocation storm on
// eight threads; the leak library leaks one block of its own. What the leak
// reports must hold is printed on stdout, one line per group:
//   expect|<module>|<type>|<total size>|<count>|<allocating routine>
// and the storm's outcome as "storm|ok" or "storm|lost|<blocks>". The
// checker script compares them with the reports (on stderr, or in the
// central handler's log).
#include "tests/crashreport/leaks/LeakScenario.h"

#include "crashreport/leaks/ELeaks.h"
#include "framework/Thread.h"
#include "tests/crashreport/leaks/LeakLibrary.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept out of the optimiser's reach: a leak nobody can see could be elided.
void* volatile kept[8];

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

__attribute__((noinline)) void FreeForeignBlock() {
    void* volatile block = std::malloc(16);
    ::operator delete(block);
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
    UseAndFree();
    LeakFromLibrary();
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* program = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    std::printf("expect|%s|Data|96|2|LeakTwoBuffers\n", program);
    std::printf("expect|%s|(anonymous namespace)::TLeakyWidget|%u|1|LeakWidget\n", program,
                static_cast<unsigned>(sizeof(TLeakyWidget)));
    std::printf("expect|%s|Data|100|1|LeakDataBlock\n", program);
    std::printf("expect|leak_library.dll|Data|72|1|LeakFromLibrary\n");

    OverrunByOne();
    UnderrunHeader();
    FreeTwice();
    FreeForeignBlock();
    std::printf("errors|done\n");
    std::fflush(stdout);
}

void RunStorm() {
    Storm();
    std::fflush(stdout);
}
