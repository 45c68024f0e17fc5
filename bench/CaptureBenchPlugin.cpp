// The library of bench/capture's forwarding figure: it carries the crash
// reporter (started as it loads) and throws and catches in its own code.
#include "bench/ThrowLoop.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"

extern "C" {

__declspec(dllexport) double ThrowLoopMilliseconds(int count) { return bench::ThrowLoopMilliseconds(count); }

// The library's reporter, stopped and started again (counted with the
// start-up that came with the library).
__declspec(dllexport) void StopReporter() { crashreport::FinalizeExceptionLog(); }
__declspec(dllexport) void StartReporter() { crashreport::InitializeExceptionLog(); }

// 1 while the library's reporter hands its exceptions to the program's.
__declspec(dllexport) int Forwarding() {
    const crashreport::TCaptureRuntime* runtime = crashreport::CaptureRuntime();
    return runtime && runtime->ForwardsToHost() ? 1 : 0;
}
}
