// crash-floor <folder> <report bytes>
//
// The floor of bench/report's crash_to_log_ms: a windows program like the
// handler scenario's bench run (the same threads and libraries) with no
// crash reporter, only an unhandled-exception filter that writes a text of
// the report's size to <folder>\crash.log, flushes it and ends the program.
// Writes "fault <microseconds>" to <folder>\events.txt before the fault and
// "saved <microseconds>" once the text is on disk, as the scenario does.
#include "tests/crashreport/handler/CrashWorkload.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string folder;
size_t reportBytes = 0;

long long Microseconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return now.QuadPart * 1000000 / frequency.QuadPart;
}

void Append(const char* mark) {
    const std::string line = std::string(mark) + " " + std::to_string(Microseconds()) + "\n";
    if (FILE* events = std::fopen((folder + "\\events.txt").c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), events);
        std::fclose(events);
    }
}

LONG WINAPI SaveAndEnd(EXCEPTION_POINTERS* pointers) {
    char head[128];
    std::snprintf(head, sizeof head, "Exception %08lX at %p\r\n", pointers->ExceptionRecord->ExceptionCode,
                  pointers->ExceptionRecord->ExceptionAddress);
    std::string text(head);
    text.resize(std::max(reportBytes, text.size()), '.');
    HANDLE file = CreateFileA((folder + "\\crash.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        FlushFileBuffers(file);
        CloseHandle(file);
    }
    Append("saved");
    ExitProcess(1);
}

__attribute__((noinline)) int ReadViolation() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    folder = argv[1];
    reportBytes = std::strtoul(argv[2], nullptr, 10);
    SetUnhandledExceptionFilter(SaveAndEnd);
    scenario::StartCrashWorkload();
    Append("fault");
    return ReadViolation();
}
