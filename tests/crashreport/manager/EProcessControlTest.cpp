/*
 * Tests that TerminateApplication with a restart starts the program again in the given folder and
 * ends the first run with exit code 1. The helper built as RESTART_CHILD takes the folder as its
 * argument. The test waits for the first process, then polls for the marker file that only the
 * second run writes. The second run is not a child of the test, so polling is the only way to know
 * it finished.
 */
#include "framework/CodePage.h"
#include "tests/support/BuildFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace crashreport {
namespace {

// The process ID keeps the folders of concurrent test runs apart; CreateDirectoryW simply fails if
// the folder already exists.
std::wstring TempFolder() {
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    std::wstring folder = std::wstring(path) + L"restart-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

TEST(ProcessControlTest, RestartStartsTheProgramAgainInTheStartFolderAndEndsWithOne) {
    const std::wstring folder = TempFolder();
    const std::wstring marker = folder + L"\\restarted.txt";
    DeleteFileW(marker.c_str());
    std::wstring commandLine = L"\"" + testing_support::BuildFile(RESTART_CHILD) + L"\" \"" + folder + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    // Allows up to 20 seconds for the first run to ask for the restart and exit.
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 20'000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 1u);

    // The second run is nobody's child: wait for what it writes.
    std::string written;
    // Polls up to 200 times at 100 ms, about 20 seconds, and stops at the first non-empty line.
    for (int i = 0; i < 200 && written.empty(); ++i) {
        std::ifstream file(marker.c_str());
        std::getline(file, written);
        if (written.empty()) Sleep(100);
    }
    // The second run writes its current directory, so equality shows the restart used the
    // requested start folder.
    EXPECT_EQ(framework::Cp936ToWide(written), folder);
    DeleteFileW(marker.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace crashreport
