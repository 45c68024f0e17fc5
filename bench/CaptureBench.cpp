// Measures the capture under Wine, side by side in one run:
//   throw_cost_ratio      100,000 thrown-and-caught C++ exceptions with the
//                         reporter started, over the same loop without it
//                         (best of three rounds each, alternating)
//   reporter_startup_ms   the reporter's start-up, first time in the process
//   capture_to_handler_ms from a fault on a thread to the central handler's
//                         entry, median of 20
//   throw_cost_ratio_forwarding
//                         the same throws in a library that carries the
//                         reporter too (capture-bench-plugin.dll, which hands
//                         its exceptions to this program's reporter), its
//                         reporter started over stopped
#include "bench/ThrowLoop.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kThrows = 100000;
constexpr int kRounds = 3;
constexpr int kFaults = 20;

LARGE_INTEGER frequency;
LARGE_INTEGER faultedAt;
LARGE_INTEGER handlerEnteredAt;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}

double ThrowLoopMilliseconds() {
    const double milliseconds = bench::ThrowLoopMilliseconds(kThrows);
    if (milliseconds < 0) std::printf("lost exceptions\n");
    return milliseconds;
}

bool RecordEntry(const crashreport::TExceptionHandlingRequest&) {
    handlerEnteredAt = Now();
    return false;
}

DWORD WINAPI Fault(void*) {
    volatile int* volatile nothing = nullptr;
    faultedAt = Now();
    return *nothing;
}

template <typename Function>
Function* Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The library's throws with its reporter started (handing on to this
// program's, which runs meanwhile) over the same with it stopped; 0 when
// the library cannot be measured.
double ForwardingThrowCostRatio() {
    crashreport::InitializeExceptionLog();
    HMODULE plugin = LoadLibraryA("capture-bench-plugin.dll");
    auto* loop = Export<double(int)>(plugin, "ThrowLoopMilliseconds");
    auto* stop = Export<void()>(plugin, "StopReporter");
    auto* start = Export<void()>(plugin, "StartReporter");
    auto* forwarding = Export<int()>(plugin, "Forwarding");
    double ratio = 0;
    if (loop && stop && start && forwarding && forwarding()) {
        double with = 1e300;
        double without = 1e300;
        for (int round = 0; round < kRounds; ++round) {
            with = std::min(with, loop(kThrows));
            stop();
            without = std::min(without, loop(kThrows));
            start();
        }
        std::printf("plugin_throw_loop_without_ms %.1f\n", without);
        std::printf("plugin_throw_loop_with_ms %.1f\n", with);
        ratio = with / without;
    } else {
        std::printf("capture-bench-plugin.dll did not load, or does not hand on to this program\n");
    }
    if (plugin) FreeLibrary(plugin);
    crashreport::FinalizeExceptionLog();
    return ratio;
}

}  // namespace

int main() {
    QueryPerformanceFrequency(&frequency);
    double without = 1e300;
    double with = 1e300;
    double startup = 0;
    for (int round = 0; round < kRounds; ++round) {
        without = std::min(without, ThrowLoopMilliseconds());
        const LARGE_INTEGER start = Now();
        crashreport::InitializeExceptionLog();
        if (round == 0) startup = Milliseconds(start, Now());
        if (!crashreport::IsRavelinActive()) {
            std::printf("the reporter did not start (no RVDATA?)\n");
            return 1;
        }
        with = std::min(with, ThrowLoopMilliseconds());
        crashreport::FinalizeExceptionLog();
    }

    const double forwarding = ForwardingThrowCostRatio();

    crashreport::InitializeExceptionLog({.centralHandler = RecordEntry});
    std::vector<double> captures;
    for (int i = 0; i < kFaults; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, Fault, nullptr, 0, nullptr);
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
        captures.push_back(Milliseconds(faultedAt, handlerEnteredAt));
    }
    crashreport::FinalizeExceptionLog();
    std::sort(captures.begin(), captures.end());

    std::printf("throw_loop_without_ms %.1f\n", without);
    std::printf("throw_loop_with_ms %.1f\n", with);
    std::printf("throw_cost_ratio %.2f\n", with / without);
    std::printf("reporter_startup_ms %.2f\n", startup);
    std::printf("capture_to_handler_ms %.2f\n", (captures[kFaults / 2 - 1] + captures[kFaults / 2]) / 2);
    std::printf("throw_cost_ratio_forwarding %.2f\n", forwarding);
    return 0;
}
