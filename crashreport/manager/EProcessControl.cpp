#include "crashreport/manager/EProcessControl.h"

#include "framework/CodePage.h"

#include <windows.h>

#include <string>

namespace crashreport {

void TerminateApplication(bool restart, const std::string& startFolder) {
    if (restart) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        GetStartupInfoW(&startup);
        std::wstring commandLine = GetCommandLineW();
        const std::wstring folder = framework::Cp936ToWide(startFolder);
        PROCESS_INFORMATION process = {};
        if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                           CREATE_NEW_PROCESS_GROUP | NORMAL_PRIORITY_CLASS, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        // A failed restart still ends this process: it is about to die anyway.
    }
    TerminateProcess(GetCurrentProcess(), 1);
    ExitProcess(1);  // TerminateProcess on the own process does not return
}

}  // namespace crashreport
