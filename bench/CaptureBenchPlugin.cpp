// The library of bench/capture's forwarding figure: it carries the crash
// reporter (started as it loads) and throws and catches in its own code.
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"

#include <windows.h>

#include <stdexcept>

namespace {

__attribute__((noinline)) void Throw(int i) { throw std::runtime_error(i % 2 ? "odd" : "even"); }

}  // namespace

extern "C" {

// Milliseconds for `count` thrown-and-caught exceptions.
__declspec(dllexport) double ThrowLoopMilliseconds(int count) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int caught = 0;
    for (int i = 0; i < count; ++i) {
        try {
            Throw(i);
        } catch (const std::runtime_error&) {
            ++caught;
        }
    }
    QueryPerformanceCounter(&end);
    return caught == count ? 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                 static_cast<double>(frequency.QuadPart)
                           : -1;
}

// The library's reporter, stopped and started again (counted with the
// start-up that came with the library).
__declspec(dllexport) void StopReporter() { crashreport::FinalizeExceptionLog(); }
__declspec(dllexport) void StartReporter() { crashreport::InitializeExceptionLog(); }

// 1 while the library's reporter hands its exceptions to the program's.
__declspec(dllexport) int Forwarding() {
    const crashreport::TCaptureRuntime* runtime = crashreport::CaptureRuntime();
    return runtime && runtime->ForwardToMainModule ? 1 : 0;
}
}
