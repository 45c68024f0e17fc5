// Measures what the reporter's WriteFile hook costs a write that is not a
// CGI program's page, side by side in one run, in a CGI program (the hook
// tells standard output from every other handle on each call):
//   writefile_hook_ratio  1,000,000 WriteFile calls of 64 bytes to a file
//                         with the reporter started (its hook in the
//                         program's import table), over the same loop
//                         without it (best of five rounds each, alternating)
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EWebHooks.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kWrites = 1000000;
constexpr int kRounds = 5;

double WriteLoopMilliseconds(HANDLE file) {
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char record[64];
    std::fill(std::begin(record), std::end(record), 'r');
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    DWORD written = 0;
    for (int i = 0; i < kWrites; ++i) WriteFile(file, record, sizeof record, &written, nullptr);
    QueryPerformanceCounter(&end);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

bool Hooked() { return reinterpret_cast<void*>(&WriteFile) == reinterpret_cast<void*>(&crashreport::HookedWriteFile); }

}  // namespace

int main() {
    SetEnvironmentVariableW(L"REQUEST_METHOD", L"GET");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring name = std::wstring(temp) + L"writefile-bench.tmp";
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot create the file to write\n");
        return 1;
    }
    double without = 1e300;
    double with = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        without = std::min(without, WriteLoopMilliseconds(file));
        crashreport::InitializeExceptionLog();
        if (!crashreport::IsRavelinActive() || !Hooked()) {
            std::printf("the reporter's WriteFile hook is not in place (no RVDATA?)\n");
            return 1;
        }
        with = std::min(with, WriteLoopMilliseconds(file));
        crashreport::FinalizeExceptionLog();
    }
    CloseHandle(file);
    std::printf("writefile_loop_without_ms %.1f\n", without);
    std::printf("writefile_loop_with_ms %.1f\n", with);
    std::printf("writefile_hook_ratio %.3f\n", with / without);
    return 0;
}
