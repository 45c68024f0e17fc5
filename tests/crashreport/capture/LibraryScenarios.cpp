// The program of the scenarios in which a library module calls the
// program's event entry points and the twins of its hook replacements:
//   library_scenario.exe <scenario> <report file> <library>
// <scenario> is events or hook-twins; the program starts the reporter, runs
// the scenario and writes the lines it saw into the report file. With
// unload-watchdog it loads freeze_library.dll (beside it), whose reporter
// runs its freeze watchdog, unloads it and writes how long that took.
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/manager/EObjectChecks.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Hex(uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
    return text;
}

// Two handler objects and the process-wide procedure answer the events
// that the library runs through the exports; each notes what it saw.
std::vector<std::string> RunEventsThroughLibrary(const std::string& library) {
    std::vector<std::string> lines;
    using crashreport::TRavelinEventHandlers;
    using crashreport::TRavelinExceptionRecord;
    auto notifier = [&lines](const std::string& name, bool answer) {
        return [&lines, name, answer](const TRavelinExceptionRecord& record, bool& handled) {
            const crashreport::TExceptionObjectRef object{record.ExceptionObject,
                                                          crashreport::ObjectTypeInfo(record.ExceptionObject)};
            lines.push_back("event " + name + " saw=" + std::to_string(handled) + " class=" + object.ClassName());
            handled = answer;
        };
    };
    auto first = std::make_shared<TRavelinEventHandlers>();
    first->ExceptionNotify = notifier("first", false);
    first->CustomDataRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines& lines) {
        lines.push_back("first");
    };
    auto second = std::make_shared<TRavelinEventHandlers>();
    second->ExceptionNotify = notifier("second", true);
    auto unassigned = std::make_shared<TRavelinEventHandlers>();
    crashreport::RegisterEventHandlers(first);
    crashreport::RegisterEventHandlers(second);
    crashreport::RegisterEventHandlers(unassigned);
    crashreport::GlobalEventProcedures().ExceptionNotify = notifier("global", true);
    crashreport::GlobalEventProcedures().CustomDataRequest =
        [](const TRavelinExceptionRecord&, crashreport::TTextLines& lines) { lines.push_back("global"); };

    HMODULE module = LoadLibraryA(library.c_str());
    auto* run = reinterpret_cast<void (*)(char*, size_t)>(
        reinterpret_cast<void*>(GetProcAddress(module, "RunHostEvents")));
    char result[512] = "";
    if (run) run(result, sizeof(result));
    lines.push_back(std::string("events ") + result);
    // The handlers write into `lines`, which ends here.
    for (const auto& handlers : {first, second, unassigned}) crashreport::UnregisterEventHandlers(handlers);
    crashreport::GlobalEventProcedures() = {};
    return lines;
}

// What the host's threads list and this thread's raise facts hold after the
// library called the twins of the hook replacements (the main thread's
// exception record is kept, not reported).
std::string ForwardThroughLibrary(const std::string& library) {
    HMODULE module = LoadLibraryA(library.c_str());
    auto* forward = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "ForwardToHost")));
    if (forward) forward();
    const crashreport::TThreadsSnapshot threads(*crashreport::RavelinThreadsList());
    const int made = threads.IndexOfThreadID(4242);
    const bool resumed = made >= 0 && threads.GetItem(made)->HookFields[crashreport::hfResumed] == 1;
    const bool ownRecord = threads.IndexOfThreadID(GetCurrentThreadId()) >= 0;
    const crashreport::TThreadExceptionData& data = *crashreport::CurrentThreadExceptionData();
    return "events twins made=" + std::to_string(made >= 0) + " resumed=" + std::to_string(resumed) +
           " own=" + std::to_string(ownRecord) + " raised=" + Hex(data.RaisedCode) +
           " record=" + Hex(data.ExceptionRecord.ExceptionCode);
}

// The library's watchdog ends with the library: its unload, under the
// loader's lock, is no longer than a ping or two.
std::string UnloadWatchdog() {
    char path[MAX_PATH];
    std::string library(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    library = library.substr(0, library.find_last_of('\\') + 1) + "freeze_library.dll";
    HMODULE module = LoadLibraryA(library.c_str());
    auto* running = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "WatchdogRunning")));
    const int wasRunning = running ? running() : 0;
    Sleep(300);
    const DWORD start = GetTickCount();
    FreeLibrary(module);
    return "events unload watchdog=" + std::to_string(wasRunning) + " ms=" + std::to_string(GetTickCount() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string scenario = argv[1];
    crashreport::InitializeExceptionLog();
    std::vector<std::string> lines;
    if (scenario == "events") lines = RunEventsThroughLibrary(argv[3]);
    if (scenario == "hook-twins") lines.push_back(ForwardThroughLibrary(argv[3]));
    if (scenario == "unload-watchdog") lines.push_back(UnloadWatchdog());
    crashreport::FinalizeExceptionLog();
    std::ofstream report(argv[2], std::ios::app);
    for (const std::string& line : lines) report << line << "\n";
    return 0;
}
