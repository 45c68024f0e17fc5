// A mixed allocation workload for the leak-checking memory manager: blocks of
// many sizes kept in a window of live blocks and replaced at random, strings
// and growing vectors. Built three times (plain run time allocator, the
// manager switched off, the manager checking); prints the workload's best
// time in milliseconds of several runs in the one process, so that a run the
// scheduler cut into on a loaded machine does not count.
#include <windows.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kOperations = 1000000;
constexpr size_t kWindow = 4096;

uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

size_t Workload() {
    uint32_t random = 2463534242u;
    std::vector<char*> live(kWindow, nullptr);
    size_t touched = 0;
    for (int i = 0; i < kOperations; ++i) {
        const uint32_t r = Next(random);
        char*& slot = live[r % kWindow];
        delete[] slot;
        // Mostly small blocks, now and then a large one.
        const size_t size = (r >> 12) % 16 == 0 ? 1024 + (r >> 16) % 8192 : 8 + (r >> 16) % 120;
        slot = new char[size];
        slot[0] = static_cast<char>(i);
        touched += slot[0];
        if (i % 64 == 0) {
            std::vector<std::string> words;
            for (int w = 0; w < 16; ++w) words.emplace_back(24 + w, 'a');
            touched += words.size();
        }
    }
    for (char* block : live) delete[] block;
    return touched;
}

constexpr int kRuns = 5;

}  // namespace

int main() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double best = 0;
    size_t touched = 0;
    for (int run = 0; run < kRuns; ++run) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        touched += Workload();
        QueryPerformanceCounter(&end);
        const double ms = 1000.0 * (end.QuadPart - start.QuadPart) / frequency.QuadPart;
        if (run == 0 || ms < best) best = ms;
    }
    std::printf("%.1f %u\n", best, static_cast<unsigned>(touched % 10));
    return 0;
}
