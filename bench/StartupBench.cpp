// startup-bench <runs> <with.exe> <without.exe>
//   Starts the two installers in turn, <runs> times each (which one goes
//   first alternates by round), and times each from CreateProcess to the
//   moment its wizard window is visible; the process is then ended and the
//   next started (the installer allows one instance). One untimed start of
//   each comes first, so that both run from a warm file cache. Prints each
//   round, the medians, and last
//     startup_ratio_with_reporter <median with / median without>
#include "installer/Texts.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWindowLimitMs = 30000;

struct TWindowSearch {
    DWORD processId;
    bool found = false;
};

BOOL CALLBACK FindWizard(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId || !IsWindowVisible(window)) return TRUE;
    wchar_t caption[64] = {};
    GetWindowTextW(window, caption, 64);
    search.found = std::wcscmp(caption, installer::texts::kWindowCaption) == 0;
    return !search.found;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency) {
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Milliseconds from the start of `program` to its wizard shown; exits the
// benchmark when the program cannot start or shows no wizard.
double TimeToWizard(const std::wstring& program) {
    const std::wstring folder = program.substr(0, program.find_last_of(L"\\/"));
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        std::fprintf(stderr, "startup-bench: cannot start %ls (error %lu)\n", program.c_str(), GetLastError());
        std::exit(1);
    }
    CloseHandle(process.hThread);
    TWindowSearch search{process.dwProcessId};
    for (;;) {
        EnumWindows(FindWizard, reinterpret_cast<LPARAM>(&search));
        QueryPerformanceCounter(&now);
        if (search.found || Seconds(start, now, frequency) * 1000 > kWindowLimitMs) break;
        Sleep(1);
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    if (!search.found) {
        std::fprintf(stderr, "startup-bench: %ls showed no wizard\n", program.c_str());
        std::exit(1);
    }
    return Seconds(start, now, frequency) * 1000;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup-bench <runs> <with.exe> <without.exe>\n");
        return 2;
    }
    const int runs = _wtoi(argv[1]);
    const std::wstring with = argv[2], without = argv[3];
    TimeToWizard(with);
    TimeToWizard(without);
    std::vector<double> withTimes, withoutTimes;
    for (int round = 1; round <= runs; ++round) {
        double withMs, withoutMs;
        if (round % 2) {
            withMs = TimeToWizard(with);
            withoutMs = TimeToWizard(without);
        } else {
            withoutMs = TimeToWizard(without);
            withMs = TimeToWizard(with);
        }
        withTimes.push_back(withMs);
        withoutTimes.push_back(withoutMs);
        std::printf("round %d: with the reporter %.1f ms, without %.1f ms\n", round, withMs, withoutMs);
    }
    const double withMedian = Median(withTimes), withoutMedian = Median(withoutTimes);
    std::printf("medians of %d: with the reporter %.1f ms, without %.1f ms\n", runs, withMedian, withoutMedian);
    std::printf("startup_ratio_with_reporter %.2f\n", withMedian / withoutMedian);
    return 0;
}
