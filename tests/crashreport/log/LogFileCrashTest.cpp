#include "crashreport/log/ELogFile.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;

// Whether a file "<log>.<anything>.saving" lies beside the log.
bool SavingFileBeside(const std::wstring& logPath) {
    WIN32_FIND_DATAW found;
    const framework::UniqueFindHandle find(FindFirstFileW((logPath + L".*.saving").c_str(), &found));
    return find.valid();
}

// A program killed while it saves a sixth report leaves the log of five as it
// was: the new log is written beside it, under a name of the process's own,
// and only then renamed over it.
TEST(LogFileCrashTest, ALogSurvivesAProcessKilledWhileSaving) {
    testing::TestFolder folder(L"logcrash");
    const std::wstring logPath = folder.path() + L"\\Report.rvl";
    {
        TLogFile log(folder.Cp936(L"Report.rvl"), false);
        for (int i = 0; i < 5; ++i) {
            testing::SampleReport sample;
            sample.exceptionId = "000" + std::to_string(i);
            log.AddItem(sample.Text(), -1);
        }
        log.Save();
    }
    const std::string before = testing_support::ReadWholeFile(logPath);

    const std::wstring child = framework::ExtractFilePath(framework::ModuleFileName()) + L"log_save_child.exe";
    std::wstring commandLine = L"\"" + child + L"\" \"" + logPath + L"\" 96";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    ASSERT_TRUE(CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &started));
    framework::UniqueKernelHandle process(started.hProcess);
    framework::UniqueKernelHandle thread(started.hThread);

    const DWORD start = GetTickCount();
    bool writing = false;
    while (!writing && GetTickCount() - start < kChildTimeoutMs) {
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) break;
        writing = GetFileAttributesW((logPath + L"." + std::to_wstring(started.dwProcessId) + L".saving").c_str()) !=
                  INVALID_FILE_ATTRIBUTES;
    }
    ASSERT_TRUE(writing) << "the child ended or hung before it began to save";
    ASSERT_TRUE(TerminateProcess(process.get(), 9));
    ASSERT_EQ(WaitForSingleObject(process.get(), kChildTimeoutMs), WAIT_OBJECT_0);

    EXPECT_EQ(testing_support::ReadWholeFile(logPath), before);
    TLogFile log(folder.Cp936(L"Report.rvl"), false);
    ASSERT_EQ(log.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(log.GetItemValue("2.7", i), "000" + std::to_string(i));

    // The half-written file left beside is no obstacle to the next save.
    log.AddItem(testing::SampleReport().Text(), 5);
    log.Save();
    EXPECT_EQ(TLogFile(folder.Cp936(L"Report.rvl"), true).GetCount(), 5);
    EXPECT_FALSE(SavingFileBeside(logPath));
}

}  // namespace
}  // namespace crashreport
