// A library with a reporter of its own whose freeze watchdog runs: the
// reporter starts when the library is loaded and stops when it is unloaded,
// which the loader does under its lock.
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreOptions.h"

namespace {

bool WatchdogOptions(crashreport::TRavelinModuleOptions& options) {
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.SetFreezeActivate(true);
    // Its own watchdog, not the host's.
    const uint16_t handling = options.values().HandlingOptions & ~crashreport::handling_options::kDeferToHost;
    options.Set(&crashreport::TRavelinOptionValues::HandlingOptions, static_cast<uint16_t>(handling));
    return true;
}

struct TLibraryReporter {
    TLibraryReporter() { crashreport::InitializeExceptionLog({.loadOptions = WatchdogOptions}); }
    ~TLibraryReporter() { crashreport::FinalizeExceptionLog(); }
} reporter;

}  // namespace

// Whether the library's watchdog runs.
extern "C" __declspec(dllexport) int WatchdogRunning() {
    const crashreport::TCaptureRuntime* runtime = crashreport::CaptureRuntime();
    return runtime && runtime->Watchdog.ThreadID() != 0;
}
