// Times what the crash reporter does with a raising thread's stack: copy it,
// scan it for return addresses and resolve each against this program's
// RVDATA, with 64 frames of a recursive procedure on it. Prints
// callstack_resolve_ms_64, the median of the runs.
#include "crashreport/callstack/EThreadStack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace crashreport;

namespace {

constexpr int kDepth = 64;
constexpr int kRuns = 51;

TRavelinModulesList modules;
std::vector<double> timings;
size_t recursionFrames = 0;
// Keeps the recursion's results, so the compiler keeps its frames.
volatile int recursionResult = 0;

__attribute__((noinline)) int Measure() {
    const auto start = std::chrono::steady_clock::now();
    TRaisingStacks stacks;
    stacks.CopyRaisingStack(0, false);
    TRavelinStackList list;
    stacks.Take(GetCurrentThreadId())->Build(modules, list, TCallStackRequest{});
    const auto end = std::chrono::steady_clock::now();
    timings.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    recursionFrames = 0;
    for (size_t i = 0; i < list.Count(); ++i) {
        if (list.GetItem(i).ProcedureName == "Recurse") ++recursionFrames;
    }
    return static_cast<int>(list.Count());
}

__attribute__((noinline)) int Recurse(int depth) {
    // Not a tail call: the innermost frame of the recursion stays on the
    // stack while it is measured.
    if (depth == 0) return Measure() + 1;
    const int result = Recurse(depth - 1);
    asm volatile("" ::: "memory");
    return result + 1;
}

}  // namespace

int main() {
    modules.GetModuleInfo(GetModuleHandleW(nullptr));  // loaded once, as at start-up
    for (int run = 0; run < kRuns; ++run) recursionResult = Recurse(kDepth - 1);
    if (recursionFrames != kDepth) {
        std::fprintf(stderr, "callstack-bench: %u frames of the recursion found, %d expected\n",
                     static_cast<unsigned>(recursionFrames), kDepth);
        return 1;
    }
    std::nth_element(timings.begin(), timings.begin() + kRuns / 2, timings.end());
    std::printf("callstack_frames %u\n", static_cast<unsigned>(recursionFrames));
    std::printf("callstack_resolve_ms_64 %.3f\n", timings[kRuns / 2]);
    return 0;
}
