/*
 * Runs log_race_child processes against one log file to test saving from several processes and the
 * log lock. RaceChild starts one child with the log path, an event name and a last argument, then
 * either waits for its exit code or kills it. Its destructor kills a child that is still running.
 * The first test releases eight children per run through one manual-reset event and then reads the
 * log back. The second has a child hold the lock and checks that TLogFileLock fails with
 * ELogFileLocked.
 */
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// This bounds every wait on a child process or on the hold event.
constexpr DWORD kChildTimeoutMs = 60000;

// A log_race_child process (see LogRaceChild.cpp).
class RaceChild {
public:
    // The child executable lies beside the test executable. The log path is quoted and the last
    // two arguments are not. If CreateProcessW fails, process_ stays empty and Started() is false.
    RaceChild(const std::wstring& logPath, const std::wstring& event, const std::wstring& last) {
        const std::wstring child = framework::ExtractFilePath(framework::ModuleFileName()) + L"log_race_child.exe";
        std::wstring commandLine = L"\"" + child + L"\" \"" + logPath + L"\" " + event + L" " + last;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(child.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            return;
        }
        process_.reset(started.hProcess);
        // Only the process handle is needed, so the thread handle is closed at once.
        CloseHandle(started.hThread);
    }
    ~RaceChild() {
        // A zero-timeout wait tells whether the child is still running. Only then is it killed, so
        // a test that stops early leaves no child behind.
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) Kill();
    }
    RaceChild(const RaceChild&) = delete;
    RaceChild& operator=(const RaceChild&) = delete;

    bool Started() const { return process_.valid(); }
    // The exit code; STILL_ACTIVE when it did not end in time.
    DWORD Wait() const {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process_.get(), kChildTimeoutMs) == WAIT_OBJECT_0) {
            // A child that exits with code 259 could not be told apart from one that timed out.
            GetExitCodeProcess(process_.get(), &code);
        }
        return code;
    }
    void Kill() const {
        TerminateProcess(process_.get(), 9);
        // Waiting after TerminateProcess means the child has ended before the caller touches the
        // log.
        WaitForSingleObject(process_.get(), kChildTimeoutMs);
    }

private:
    framework::UniqueKernelHandle process_;
};

// The test's process ID keeps the event names of two concurrent test runs apart.
std::wstring EventName(const std::wstring& what) {
    return L"Local\\aldenfor-log-race-" + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Eight processes save into one log at the same moment, run after run: every
// report is kept, and every repeat is counted.
TEST(LogFileRaceTest, ProcessesSavingAtOnceKeepEveryReport) {
    testing::TestFolder folder(L"lograce");
    const std::wstring logPath = folder.path() + L"\\Report.rvl";
    const std::string logName = folder.Cp936(L"Report.rvl");
    // The loop makes kRuns + 1 = 4 passes; the last one repeats an ID.
    constexpr int kProcesses = 8, kRuns = 3;
    // id(run, process) is 1000 + run * 10 + process, so run 2, process 5 gives "1025". The IDs
    // stay unique while there are fewer than 10 processes.
    const auto id = [](int run, int process) { return std::to_string(1000 + run * 10 + process); };

    // The last run repeats the first report's exception in every process.
    for (int run = 0; run <= kRuns; ++run) {
        SCOPED_TRACE(run);
        const std::wstring event = EventName(std::to_wstring(run));
        // The event is manual-reset and starts unset, so one SetEvent releases every waiting child
        // and stays set.
        const framework::UniqueKernelHandle start(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
        ASSERT_TRUE(start);
        std::vector<std::unique_ptr<RaceChild>> children;
        for (int process = 0; process < kProcesses; ++process) {
            // In the last run, every child reports id(0, 0), "1000".
            const std::string exceptionId = run < kRuns ? id(run, process) : id(0, 0);
            children.push_back(std::make_unique<RaceChild>(logPath, event, framework::Cp936ToWide(exceptionId)));
            ASSERT_TRUE(children.back()->Started());
        }
        // The event is set only after all eight children have started, so their saves overlap.
        SetEvent(start.get());
        for (const auto& child : children) EXPECT_EQ(child->Wait(), 0u);

        const TLogFile log(logName, true);
        // Runs 0 to 2 add 8 reports each, giving counts of 8, 16 and 24. The last run adds only
        // repeats, so the count stays at 24 = 8 * min(4, 3).
        ASSERT_EQ(log.GetCount(), kProcesses * std::min(run + 1, kRuns));
        // The past runs are capped at kRuns - 1, since the last run brings no new ID.
        for (int past = 0; past <= std::min(run, kRuns - 1); ++past) {
            for (int process = 0; process < kProcesses; ++process) {
                EXPECT_GE(log.FindItem({kExceptionIDField}, {id(past, process)}), 0) << id(past, process);
            }
        }
    }
    const TLogFile log(logName, true);
    // Report "1000" was saved once in run 0 and once by each of the 8 children in the last run, so
    // its count is 9.
    EXPECT_EQ(log.GetItemValue(kExceptionCountField, log.FindItem({kExceptionIDField}, {id(0, 0)})),
              std::to_string(1 + kProcesses));
}

// A lock held past the wait fails the wait with the log's name (in UTF-8,
// as every what() is); a holder that ends without releasing it leaves it to
// the next process at once.
TEST(LogFileRaceTest, TheWaitForTheLockIsBounded) {
    testing::TestFolder folder(L"loglock");
    const std::wstring logPath = folder.path() + L"\\崩溃报告.rvl";
    // The narrow API takes the code page 936 form of this non-ASCII path, while what() is expected
    // to hold its UTF-8 form.
    const std::string logName = framework::WideToCp936(logPath);
    const std::wstring event = EventName(L"hold");
    const framework::UniqueKernelHandle held(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
    ASSERT_TRUE(held);
    const RaceChild holder(logPath, event, L"--hold");
    ASSERT_TRUE(holder.Started());
    // The child is expected to set the event once it holds the lock, so the lock is tried only
    // after that.
    ASSERT_EQ(WaitForSingleObject(held.get(), kChildTimeoutMs), WAIT_OBJECT_0);

    try {
        // Getting the lock here would be a failure. The test expects ELogFileLocked once the wait
        // of 200 runs out.
        const TLogFileLock lock(logName, 200);
        ADD_FAILURE() << "the lock was had while another process held it";
    } catch (const ELogFileLocked& error) {
        EXPECT_NE(std::string(error.what()).find(framework::WideToUtf8(logPath)), std::string::npos) << error.what();
    }
    holder.Kill();
    // With a zero wait, the lock is expected at once after the holder is killed. This lock is a
    // temporary that is released at the end of the statement, before TLogFile below opens the log.
    EXPECT_TRUE(TLogFileLock(logName, 0).Held());
    TLogFile log(logName, false);
    log.AddItem(testing::SampleReport().Text(), -1);
    log.Save();
    EXPECT_EQ(TLogFile(logName, true).GetCount(), 1);
}

}  // namespace
}  // namespace crashreport
