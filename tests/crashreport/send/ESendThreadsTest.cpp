// Starting a send at once or on the background send thread, the wait for
// it, what follows the send (screenshot, error rule, terminate or restart),
// and exceptions that never leave a send thread.
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/ESendThreads.h"
#include "framework/Application.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/TestFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace crashreport {
namespace {

using ::testing::ElementsAre;
using Values = TRavelinOptionValues;

// One second expressed as a fraction of a TDateTime day, which has 86400 seconds.
constexpr double kSecond = 1.0 / 86400;

// Spreads count times evenly over spanSeconds from day 45000.5. With count 10 and span 59, the
// step is 59/9 s and the last time is 59 s after the first. The max keeps counts of 0 and 1 from
// dividing by zero.
std::vector<TDateTime> Times(int count, double spanSeconds) {
    std::vector<TDateTime> times;
    for (int i = 0; i < count; ++i) times.push_back(45000.5 + spanSeconds * kSecond * i / std::max(count - 1, 1));
    return times;
}

TEST(AfterSendTest, TooManyErrorsInAShortTime) {
    const struct {
        int count;
        double span;
        uint32_t number, minutes;
        bool tooMany;
    } cases[] = {
        {10, 59, 10, 1, true},   {10, 61, 10, 1, false}, {9, 10, 10, 1, false},
        {11, 10, 10, 1, false},  {3, 170, 3, 3, true},   {0, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TooManyErrors(Times(c.count, c.span), c.number, c.minutes), c.tooMany)
            << c.count << " errors in " << c.span << " s";
    }
}

TEST(AfterSendTest, RemovesTheScreenshotAndForcesTheTerminationOnTooManyErrors) {
    const testing::TestFolder folder(L"aftersend");
    testing::WriteWholeFile(folder.path() + L"\\Screenshot.png", "png");
    TAfterSend after;
    after.ScreenshotFileName = folder.Cp936(L"Screenshot.png");
    after.ErrorsRestartOperation = TTerminateOperation::Restart;
    after.ErrorsNumber = 10;
    after.ErrorsMinutes = 1;
    after.ErrorTimes = Times(10, 30);
    after.TerminateOperation = TTerminateOperation::Terminate;
    after.IsIDEProcess = true;
    // The screenshot is deleted even inside the development environment, where ten errors in 30 s
    // still do not force termination.
    AfterSendReport(after);
    EXPECT_EQ(GetFileAttributesW((folder.path() + L"\\Screenshot.png").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(after.ForcedTermination) << "not inside the development environment";

    after.IsIDEProcess = false;
    AfterSendReport(after);
    // Outside it, the same error burst forces termination and replaces TerminateOperation with
    // ErrorsRestartOperation.
    EXPECT_TRUE(after.ForcedTermination);
    EXPECT_EQ(after.TerminateOperation, TTerminateOperation::Restart);
}

TEST(AfterSendTest, TheTerminateActionRunsOnlyWhenForced) {
    std::vector<bool> calls;
    const auto terminate = [&](bool restart) { calls.push_back(restart); };
    TAfterSend after;
    after.TerminateOperation = TTerminateOperation::Restart;
    // This call is not forced and records nothing. The next two pass restart as true for Restart
    // and false for Terminate.
    ExecuteTerminateAction(after, terminate);
    after.ForcedTermination = true;
    ExecuteTerminateAction(after, terminate);
    after.TerminateOperation = TTerminateOperation::Terminate;
    ExecuteTerminateAction(after, terminate);
    EXPECT_THAT(calls, ElementsAre(true, false));
}

class SendThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A manual-reset event that Finished sets, so a test can wait for the end of a background
        // send.
        done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        CreateDirectoryW((folder.path() + L"\\temp").c_str(), nullptr);
        options.Set(&Values::SendOptions, uint16_t(send_options::kSendInBackground));
        job.Report.Options = &options;
        job.Report.Files = GetReportFileSettings(options, folder.Cp936(L"temp\\"));
        job.Report.Files.logFileName = folder.Cp936(L"Report.rvl");
        job.Report.SendText = "report";
        job.FreeCallStackList = [this] { steps.push_back("call stack freed"); };
        job.FreeClonedObject = [this] { steps.push_back("exception object freed"); };
        job.Services.Terminate = [this](bool restart) { steps.push_back(restart ? "restart" : "terminate"); };
        // Finished is the last recorded step and signals done.
        job.Finished = [this](bool sent) {
            steps.push_back(sent ? "sent" : "not sent");
            SetEvent(done.get());
        };
    }
    testing::TestFolder folder{L"sendthread"};
    TRavelinModuleOptions options{""};
    framework::UniqueKernelHandle done;
    TSendJob job;
    std::vector<std::string> steps;
};

TEST_F(SendThreadTest, ABackgroundSendRunsTheWholeSequenceAndIsWaitedFor) {
    job.After.ErrorsRestartOperation = TTerminateOperation::Restart;
    job.After.ErrorsNumber = 2;
    job.After.ErrorsMinutes = 1;
    // Two errors within 5 s meet the limit of 2 per minute, so the background send ends with a
    // restart.
    job.After.ErrorTimes = Times(2, 5);
    // The send waits for nothing of the caller's: here the first of its
    // steps holds it until the caller lets it go.
    framework::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The first step blocks on go for at most 10 s. This keeps the send running while the test
    // checks that the caller and the bounded wait return first.
    job.FreeCallStackList = [this, &go] {
        WaitForSingleObject(go.get(), 10000);
        steps.push_back("call stack freed");
    };
    const DWORD start = GetTickCount();
    EXPECT_TRUE(SendBugReport(std::move(job)));
    EXPECT_LT(GetTickCount() - start, 1000u) << "the caller goes on at once";
    // The send is still blocked on go, so a 300 ms wait must time out.
    EXPECT_FALSE(WaitForBackgroundSends(300)) << "the wait is bounded";
    SetEvent(go.get());
    EXPECT_TRUE(WaitForBackgroundSends(10000));
    ASSERT_EQ(WaitForSingleObject(done.get(), 0), WAIT_OBJECT_0);
    // Expected order: call stack freed, terminate action, exception object freed, then Finished.
    EXPECT_THAT(steps, ElementsAre("call stack freed", "restart", "exception object freed", "sent"));
}

TEST_F(SendThreadTest, WithoutBackgroundSendingTheReportGoesOutOnTheCallingThread) {
    for (const bool sameThread : {false, true}) {
        options.Set(&Values::SendOptions, uint16_t(sameThread ? send_options::kSendInBackground : 0));
        // Each iteration moves a copy, since job itself is used again on the next iteration.
        TSendJob copy = job;
        copy.Report.HandlingInSameThread = sameThread;
        // Neither without the background option nor with handling on the same thread is the send
        // started here. SendBugReport returns false and runs none of the job's steps.
        EXPECT_FALSE(SendBugReport(std::move(copy)));
        EXPECT_TRUE(steps.empty()) << "the handler runs what follows the send";
    }
}

TEST_F(SendThreadTest, AnExceptionOnTheSendThreadIsHandedToTheApplication) {
    std::atomic<int> handed{0};
    const auto previous = framework::Application().SetExceptionHandler([&](std::exception_ptr) { ++handed; });
    // Throwing from the first step must reach the application's handler exactly once. Finished
    // still runs with "sent", and no other step is recorded.
    job.FreeCallStackList = [] { throw std::runtime_error("damaged call stack"); };
    ASSERT_TRUE(SendBugReport(std::move(job)));
    ASSERT_EQ(WaitForSingleObject(done.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(handed, 1);
    EXPECT_THAT(steps, ElementsAre("sent"));
    EXPECT_TRUE(WaitForBackgroundSends(10000));

    // The previous handler is restored so later tests keep the application's own exception
    // handling.
    framework::Application().SetExceptionHandler(previous);
}

}  // namespace
}  // namespace crashreport
