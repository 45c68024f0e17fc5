// log_race_child <log file> <event> <exception id>
// log_race_child <log file> <event> --hold
//
// Run by LogFileRaceTest. With an exception id it waits for the event, then
// does with the log what the handler does with a report: looks the id up,
// counting a repeat, and adds the report when it is new. With --hold it takes
// the log's lock, sets the event and keeps the lock until it is killed.
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/SampleReport.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr DWORD kWaitMs = 60000;

int SaveReport(const std::string& logFile, const std::string& exceptionId) {
    bool logged = false;
    {
        crashreport::TLogFile log(logFile, false);
        logged = crashreport::CheckExceptionInLog(log, exceptionId, true);
    }
    if (logged) return 0;
    crashreport::TLogFile log(logFile, false);
    crashreport::testing::SampleReport report;
    report.exceptionId = exceptionId;
    log.AddItem(report.Text(), -1);
    log.Save();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const std::string logFile = framework::WideToCp936(argv[1]);
    const framework::UniqueKernelHandle event(OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, argv[2]));
    if (!event) return 3;
    try {
        if (std::wstring(argv[3]) == L"--hold") {
            const crashreport::TLogFileLock lock(logFile, kWaitMs);
            SetEvent(event.get());
            Sleep(kWaitMs);
            return 0;
        }
        if (WaitForSingleObject(event.get(), kWaitMs) != WAIT_OBJECT_0) return 4;
        return SaveReport(logFile, framework::WideToCp936(argv[3]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
