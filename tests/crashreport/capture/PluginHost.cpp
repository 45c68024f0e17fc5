// The program of the library arrangements (check_library_arrangements.py),
// built with the crash reporter (plugin_host, importing_plugin_host, which
// loads reporting_plugin.dll by import) and without (plain_plugin_host):
//   <host>.exe run <plugin dll> <thread> <fault> [<twist>]
//   plugin_host.exe read <log file>
// <thread>: main, host (a thread of the program) or plugin (a thread the
// library makes); <fault>: access (an access violation) or throw (a C++
// exception nothing catches), both in the library's code. <twist>:
//   stopped           the program's reporter is stopped before the library loads
//   corrupt           the library's shared options are garbled before the fault
//   own-options       the library's options stop deferring to the program's and
//                     name another log, before the fault
//   options-in-event  the same, the log named from the library's event
//   storm             4 threads fail in the library and 4 in the program at once
//   freeze            the library switches its freeze watchdog on; no fault
//   unload            the library is unloaded, then the program itself fails
//   linger            a thread of the library ends itself while the program ends;
//                     no fault
//   text              the library reports an error described by text; no fault
//   mail              the program's reporter mails its reports (to the check's
//                     SMTP recorder)
//   send              a dialog of the library's send is looked for while the
//                     program's thread fails in the library
// The run's folder is %PLUGIN_RUN_FOLDER%; the program notes what it saw
// in host-events.txt there. "read" prints a log's reports.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/crashreport/capture/RunFolderNotes.h"

#ifdef HOST_WITH_REPORTER
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ESharedOptions.h"
#include "tests/crashreport/PrintLogReports.h"
#endif

#ifdef HOST_IMPORTS_PLUGIN
extern "C" __declspec(dllimport) void PluginFail(int kind);
#endif

namespace {

void Note(const std::string& line) { NoteInRunFolder("host-events.txt", line); }

[[gnu::noinline]] void HostFail() {
    volatile int* volatile nothing = nullptr;
    *nothing = 2;
}

template <typename Function>
Function* Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

struct TPlugin {
    HMODULE Module = nullptr;
    void (*Fail)(int) = nullptr;
    void (*FailOnOwnThread)(int) = nullptr;
    void (*State)(char*, uint32_t) = nullptr;
};

TPlugin LoadPlugin([[maybe_unused]] const std::string& path) {
    TPlugin plugin;
#ifdef HOST_IMPORTS_PLUGIN
    plugin.Module = GetModuleHandleA("reporting_plugin.dll");
#else
    plugin.Module = LoadLibraryA(path.c_str());
#endif
    plugin.Fail = Export<void(int)>(plugin.Module, "PluginFail");
    plugin.FailOnOwnThread = Export<void(int)>(plugin.Module, "PluginFailOnOwnThread");
    plugin.State = Export<void(char*, uint32_t)>(plugin.Module, "PluginState");
    return plugin;
}

struct TFailure {
    const TPlugin* Plugin;
    int Kind;
    bool InHost;
};

DWORD WINAPI FailingHostThread(void* parameter) {
    const TFailure& failure = *static_cast<TFailure*>(parameter);
    if (failure.InHost) {
        HostFail();
    } else {
#ifdef HOST_IMPORTS_PLUGIN
        PluginFail(failure.Kind);
#else
        failure.Plugin->Fail(failure.Kind);
#endif
    }
    return 0;
}

void WaitForThreads(std::vector<HANDLE>& threads) {
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, 120000);
        DWORD code = 0;
        GetExitCodeThread(thread, &code);
        Note("thread ended " + std::to_string(code));
        CloseHandle(thread);
    }
}

HANDLE StartThread(TFailure& failure) { return CreateThread(nullptr, 0, FailingHostThread, &failure, 0, nullptr); }

// Looks for a dialog window of this process while `failing` runs, and
// notes which thread it belongs to.
struct TDialogWatch {
    DWORD FailingThread = 0;
    std::atomic<bool> Done{false};
};

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    char className[16] = "";
    GetClassNameA(window, className, sizeof(className));
    if (process != GetCurrentProcessId() || std::strcmp(className, "#32770") != 0) return TRUE;
    *reinterpret_cast<DWORD*>(found) = thread;
    return FALSE;
}

DWORD WINAPI WatchForDialog(void* parameter) {
    TDialogWatch& watch = *static_cast<TDialogWatch*>(parameter);
    while (!watch.Done) {
        DWORD thread = 0;
        EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&thread));
        if (thread != 0) {
            Note("send dialog raising-thread=" + std::to_string(thread == watch.FailingThread));
            return 0;
        }
        Sleep(5);
    }
    Note("no send dialog");
    return 0;
}

#ifdef HOST_WITH_REPORTER
// The library's shared options, made unreadable: a size far past the
// mapping, the valid byte, then bytes that are no options stream.
void GarbleSharedOptions(HMODULE plugin) {
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, crashreport::SharedMappingName(plugin).c_str());
    auto* view = mapping ? static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    Note(std::string("garbled ") + (view ? "1" : "0"));
    if (view) {
        const uint32_t size = 0xFFFFFFF0u;
        std::memcpy(view, &size, sizeof(size));
        view[4] = 1;
        std::memset(view + 5, 0xFF, 64);
        UnmapViewOfFile(view);
    }
    if (mapping) CloseHandle(mapping);
}

// What another module reads of the library's options in force.
void NoteSharedOptions(HMODULE plugin) {
    crashreport::TRavelinModuleOptions options("");
    const bool loaded = crashreport::LoadSharedOptions(plugin, options);
    Note("shared loaded=" + std::to_string(loaded) + " HandlingOptions=" +
         std::to_string(options.values().HandlingOptions) + " OutputPath=" + options.values().OutputPath);
}

struct THostHandlers {
    explicit THostHandlers(bool knowsSecret) : handlers(std::make_shared<crashreport::TRavelinEventHandlers>()) {
        handlers->CustomDataRequest = [](const crashreport::TRavelinExceptionRecord&, crashreport::TTextLines& lines) {
            lines.push_back("Host=plugin_host");
        };
        // The secret library's password: its own handlers do not know it.
        // (Asked for the program's own data too, whose password is empty.)
        if (knowsSecret) {
            handlers->PasswordRequest = [](std::string& password) {
                Note("password asked");
                password = "plugin-secret";
            };
        }
        crashreport::RegisterEventHandlers(handlers);
    }
    ~THostHandlers() { crashreport::UnregisterEventHandlers(handlers); }
    std::shared_ptr<crashreport::TRavelinEventHandlers> handlers;
};
#endif

int Run(const std::string& pluginPath, const std::string& where, const std::string& fault, const std::string& twist) {
#ifdef HOST_WITH_REPORTER
    const THostHandlers hostHandlers(pluginPath.find("secret_plugin") != std::string::npos);
    // Balances the start-up that came with the program.
    if (twist == "stopped") crashreport::FinalizeExceptionLog();
#endif
    const TPlugin plugin = LoadPlugin(pluginPath);
    Note(std::string("loaded ") + (plugin.Module && plugin.Fail ? "1" : "0"));
    if (!plugin.Module || !plugin.Fail) return 3;
    if (plugin.State) {
        char state[64] = "";
        plugin.State(state, sizeof(state));
        Note(std::string("state ") + state);
    }
    const int kind = fault == "throw" ? 1 : 0;
    const std::string otherLog = RunFolderFile("changed.rvl");
    if (twist == "own-options" || twist == "options-in-event") {
        if (auto* own = Export<void(const char*, int)>(plugin.Module, "PluginOwnOptions")) {
            own(otherLog.c_str(), twist == "options-in-event" ? 1 : 0);
        }
    }
#ifdef HOST_WITH_REPORTER
    if (twist == "own-options" || twist == "options-in-event" || twist == "corrupt") NoteSharedOptions(plugin.Module);
    if (twist == "corrupt") GarbleSharedOptions(plugin.Module);
    if (twist == "mail") {
        using Values = crashreport::TRavelinOptionValues;
        crashreport::TRavelinModuleOptionsEx& options = crashreport::CurrentRavelinOptions();
        options.Set(&Values::EmailSendMode, crashreport::TEmailSendMode::SMTPServer);
        options.Set(&Values::EmailAddresses, std::string("host@example.test"));
        options.Set(&Values::SMTPHost, std::string("127.0.0.1"));
        options.Set(&Values::SMTPPort, static_cast<uint16_t>(18377));
        options.Set(&Values::SendOptions, static_cast<uint16_t>(0));
    }
#endif
    if (twist == "freeze") {
        if (auto* freeze = Export<void()>(plugin.Module, "PluginFreezeWatchdog")) freeze();
        char state[64] = "";
        if (plugin.State) plugin.State(state, sizeof(state));
        Note(std::string("state ") + state);
        return 0;
    }
    if (twist == "text") {
        if (auto* text = Export<void()>(plugin.Module, "PluginReportText")) text();
        Note("returned");
        return 0;
    }
    if (twist == "linger") {
        if (auto* linger = Export<void()>(plugin.Module, "PluginLingeringThread")) linger();
        Sleep(150);
        return 0;
    }
    if (twist == "unload") {
        Note("unloaded " + std::to_string(FreeLibrary(plugin.Module)));
        HostFail();
    }
    if (twist == "storm") {
        std::vector<TFailure> failures;
        for (int i = 0; i < 8; ++i) failures.push_back({&plugin, kind, i % 2 == 1});
        std::vector<HANDLE> threads;
        for (TFailure& failure : failures) threads.push_back(StartThread(failure));
        WaitForThreads(threads);
        return 0;
    }
    if (where == "main") {
        plugin.Fail(kind);
    } else if (where == "host") {
        TFailure failure{&plugin, kind, false};
        TDialogWatch watch;
        HANDLE watcher = nullptr;
        DWORD id = 0;
        std::vector<HANDLE> threads{CreateThread(nullptr, 0, FailingHostThread, &failure, CREATE_SUSPENDED, &id)};
        if (twist == "send") {
            watch.FailingThread = id;
            watcher = CreateThread(nullptr, 0, WatchForDialog, &watch, 0, nullptr);
        }
        ResumeThread(threads.front());
        WaitForThreads(threads);
        watch.Done = true;
        if (watcher) {
            WaitForSingleObject(watcher, 10000);
            CloseHandle(watcher);
        }
    } else if (plugin.FailOnOwnThread) {
        plugin.FailOnOwnThread(kind);
    }
    Note("returned");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef HOST_WITH_REPORTER
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return PrintLogReports(argv[2]);
#endif
    if (argc < 5 || std::strcmp(argv[1], "run") != 0) return 2;
    // A temporary folder of the run's own: the files of a report that is
    // sent (its archive) are made there, apart from other runs'.
    const std::string temp = RunFolderFile("temp");
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    return Run(argv[2], argv[3], argv[4], argc > 5 ? argv[5] : "");
}
