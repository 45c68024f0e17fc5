#include "installer/TestFaults.h"

#include <windows.h>

#include <string>

namespace installer {
namespace {

std::string FaultName() {
    char name[32] = "";
    const DWORD length = GetEnvironmentVariableA("ALDENFOR_TEST_FAULT", name, sizeof(name));
    return length < sizeof(name) ? std::string(name, length) : std::string();
}

// Long enough for the watchdog to see it, and for a person to see the
// dialog; then the installation goes on.
constexpr DWORD kFreezeMs = 120'000;

// Not inlined, so the report names it.
__attribute__((noinline)) void FaultOnPurpose() {
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

__attribute__((noinline)) void FreezeOnPurpose() {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kFreezeMs) {
    }
}

}  // namespace

void TestFaultPoint(TestFaultPlace place, int64_t partialBytes) {
    static const std::string fault = FaultName();
    if (place == TestFaultPlace::InstallStep) {
        if (fault == "install") FaultOnPurpose();
        if (fault == "freeze") FreezeOnPurpose();
    } else if (fault == "download" && partialBytes > 0) {
        // Pieces reach the partial file whole: from the progress of the
        // second piece on, there is something to resume.
        FaultOnPurpose();
    }
}

}  // namespace installer
