// Restarted by TerminateApplication: the first run asks for a restart in the
// folder given as its argument; the second run (marked through the inherited
// environment) writes the folder it runs in to "restarted.txt" there.
#include "crashreport/manager/EProcessControl.h"
#include "framework/CodePage.h"

#include <windows.h>

#include <fstream>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::string folder = framework::WideToCp936(argv[1]);
    if (GetEnvironmentVariableW(L"RESTART_CHILD_SECOND_RUN", nullptr, 0) == 0) {
        SetEnvironmentVariableW(L"RESTART_CHILD_SECOND_RUN", L"1");
        crashreport::TerminateApplication(true, folder);
    }
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    std::ofstream((std::wstring(argv[1]) + L"\\restarted.txt").c_str()) << framework::WideToCp936(current);
    return 0;
}
