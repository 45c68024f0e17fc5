// A library that a host program loads and makes fail, built three ways
// (CMakeLists.txt): with the crash reporter (reporting_plugin), with it
// handling in the raising thread (in_thread_plugin), and with its RVDATA
// but without the reporter (plain_plugin, a library of an older build: no
// reporter's exports). With the reporter, its event handlers note what they
// saw in %PLUGIN_RUN_FOLDER%\plugin-events.txt.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#ifdef PLUGIN_WITH_REPORTER
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExports.h"
#include "crashreport/capture/EExceptionLog.h"
#include "tests/crashreport/capture/RunFolderNotes.h"
#endif

namespace {

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// 0: an access violation; else a C++ exception that nothing catches.
[[gnu::noinline]] void Fail(int kind) {
    if (kind == 0) {
        volatile int* volatile nothing = nullptr;
        *nothing = 1;
    }
    throw PluginError("the plugin failed");
}

DWORD WINAPI FailingThread(void* kind) {
    Fail(static_cast<int>(reinterpret_cast<intptr_t>(kind)));
    return 0;
}

DWORD WINAPI LingeringThread(void*) {
    Sleep(200);
    // Through the library's own import of ExitThread, while the host ends.
    ExitThread(0);
}

#ifdef PLUGIN_WITH_REPORTER
void Note(const std::string& line) { NoteInRunFolder("plugin-events.txt", line); }

using crashreport::TRavelinExceptionRecord;
using crashreport::TRavelinOptionValues;

// Set by PluginOwnOptions: the log this library's options name from within
// its custom-data event.
std::string outputPathInEvent;

struct TRegistration {
    TRegistration() : handlers(std::make_shared<crashreport::TRavelinEventHandlers>()) {
        handlers->CustomDataRequest = [](const TRavelinExceptionRecord& record, crashreport::TTextLines& lines) {
            lines.push_back("Plugin=reporting");
            Note("custom-data same-thread=" + std::to_string(crashreport::HandlingInSameThread()) +
                 " raising-thread=" + std::to_string(record.ExceptionThreadID == GetCurrentThreadId()));
            if (!outputPathInEvent.empty()) {
                crashreport::CurrentRavelinOptions().Set(&TRavelinOptionValues::OutputPath, outputPathInEvent);
            }
        };
        handlers->ExceptionActionNotify = [](const TRavelinExceptionRecord&, uint32_t action, bool&) {
            Note("action " + std::to_string(action));
        };
        // A file of the library's goes with a report that is sent.
        handlers->AttachedFilesRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines& files) {
            Note("attached-files");
            NoteInRunFolder("plugin-note.txt", "from the plugin");
            files.push_back(RunFolderFile("plugin-note.txt"));
        };
        crashreport::RegisterEventHandlers(handlers);
    }
    ~TRegistration() { crashreport::UnregisterEventHandlers(handlers); }
    std::shared_ptr<crashreport::TRavelinEventHandlers> handlers;
};
TRegistration registration;
#endif

}  // namespace

extern "C" {

__declspec(dllexport) void PluginFail(int kind) { Fail(kind); }

// On a thread the library makes, which the host waits for.
__declspec(dllexport) void PluginFailOnOwnThread(int kind) {
    HANDLE thread = CreateThread(nullptr, 0, FailingThread, reinterpret_cast<void*>(static_cast<intptr_t>(kind)), 0,
                                 nullptr);
    if (!thread) return;
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
}

// A thread that ends itself shortly, whatever the host does meanwhile.
__declspec(dllexport) void PluginLingeringThread() {
    if (HANDLE thread = CreateThread(nullptr, 0, LingeringThread, nullptr, 0, nullptr)) CloseHandle(thread);
}

#ifdef PLUGIN_WITH_REPORTER
// "forwarding=<0|1> watchdog=<0|1>": whether the library hands its
// exceptions to the host, and whether a watchdog of its own runs.
__declspec(dllexport) void PluginState(char* text, uint32_t size) {
    const crashreport::TCaptureRuntime* runtime = crashreport::CaptureRuntime();
    std::snprintf(text, size, "forwarding=%d watchdog=%d", runtime && runtime->ForwardsToHost() ? 1 : 0,
                  runtime && runtime->WatchdogThreadID() != 0 ? 1 : 0);
}

// The library's options no longer defer to the host's, and name the log
// `outputPath`: at once, or (with `inEvent`) from its custom-data event.
__declspec(dllexport) void PluginOwnOptions(const char* outputPath, int inEvent) {
    crashreport::TRavelinModuleOptionsEx& options = crashreport::CurrentRavelinOptions();
    options.Set(&TRavelinOptionValues::HandlingOptions, static_cast<uint16_t>(0x50));
    if (inEvent) {
        outputPathInEvent = outputPath;
    } else {
        options.Set(&TRavelinOptionValues::OutputPath, std::string(outputPath));
    }
}

// An error described by text, through the library's own CallRavelin.
__declspec(dllexport) void PluginReportText() {
    CallRavelin("EPluginError", "reported as text", "10001000|reporting_plugin.dll|Plugin|TPlugin|Load|77|0\r\n");
}

__declspec(dllexport) void PluginFreezeWatchdog() { crashreport::CurrentRavelinOptions().SetFreezeActivate(true); }
#endif
}
