// download-bench <server URL> <temp folder>
//
// Runs the installer's download worker as the installer does (the
// application object carries its synchronised calls, the main thread
// handles its posted progress) for the basic edition, whose other files are
// a byte each, so that setup.zip is the one file of weight. Prints the seconds from the worker's first request for the file
// to the completed file, and the peak working set above the idle process.
#include "framework/Application.h"
#include "framework/CodePage.h"
#include "installer/DownloadWindow.h"
#include "installer/InstallerSettings.h"
#include "installer/TTestThread.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

double Seconds() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The window's duties, timed: the display switch comes right before the
// first file's size request.
class BenchWindow : public installer::DownloadWindow {
public:
    void SetPackageSizes(const installer::PackageSizes&, int64_t) override {}
    void ShowDownloadDisplay() override { started = Seconds(); }
    void SetProgressMax(int64_t) override {}
    void ShowTransferTexts(const std::wstring&, const std::wstring&) override {}
    void HandlePendingProgress() override {}
    void ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) override {
        failure = L"[" + fileName + L"]" + errorText;
    }

    double started = 0;
    std::wstring failure;
};

size_t WorkingSet(bool peak) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize;
}

HWND CreateProgressWindow() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"AldenforDownloadBench";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

int Run(const std::string& serverUrl, const std::wstring& tempDir) {
    framework::Application().Initialize();
    HWND window = CreateProgressWindow();
    BenchWindow benchWindow;
    installer::InstallerSettings settings;
    settings.TempDir = tempDir;
    settings.AppInfoValues[installer::AppName] = framework::WideToCp936(L"Aldenfor保过班");
    settings.AppInfoValues[installer::AppEName] = "BRELT_XP";

    auto* worker = new installer::TTestThread(benchWindow, window, settings, serverUrl);
    worker->FreeOnTerminate = false;
    double finished = 0;
    worker->OnDownloaded = [&](installer::TTestThread&) { finished = Seconds(); };
    const size_t idle = WorkingSet(false);
    worker->Start();
    HANDLE handle = worker->Handle();
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    delete worker;
    if (finished == 0) {
        std::fprintf(stderr, "download failed: %s\n", framework::WideToUtf8(benchWindow.failure).c_str());
        return 1;
    }
    std::printf("seconds %.6f\n", finished - benchWindow.started);
    std::printf("peak_ws_above_idle_bytes %s\n", std::to_string(WorkingSet(true) - idle).c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: download-bench <server URL> <temp folder>\n", stderr);
        return 2;
    }
    try {
        return Run(framework::WideToUtf8(argv[1]), argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "download-bench: %s\n", error.what());
        return 1;
    }
}
