#pragma once

#include <windows.h>

// What a program holds when bench/report's crash comes: 20 idle threads and
// 30 more libraries. The handler scenario's "bench" run and the floor it is
// measured against (bench/CrashFloor.cpp) start the same.
namespace scenario {

inline DWORD WINAPI IdleUntilSet(void* stop) {
    WaitForSingleObject(stop, INFINITE);
    return 0;
}

inline void StartCrashWorkload() {
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < 20; ++i) CreateThread(nullptr, 0, IdleUntilSet, stop, 0, nullptr);
    const char* libraries[] = {"advapi32", "comctl32", "comdlg32", "crypt32",  "gdi32",    "imm32",    "mpr",
                               "msvcrt",   "netapi32", "ole32",    "oleaut32", "psapi",    "rpcrt4",   "secur32",
                               "setupapi", "shell32",  "shlwapi",  "urlmon",   "user32",   "userenv",  "usp10",
                               "uxtheme",  "version",  "winhttp",  "wininet",  "winmm",    "winspool.drv",
                               "ws2_32",   "wtsapi32", "iphlpapi"};
    for (const char* library : libraries) LoadLibraryA(library);
}

}  // namespace scenario
