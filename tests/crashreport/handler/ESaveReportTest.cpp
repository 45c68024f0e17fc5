#include "crashreport/handler/ESaveReport.h"

#include "crashreport/core/ELastError.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/report/ELogFile.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/report/SampleReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crashreport {
namespace {

class SaveReportTest : public ::testing::Test {
protected:
    SaveReportTest() {
        options.SetDefaultOptions();
        HandlerState().Report.ReportText = testing::SampleReport{}.Text();
        HandlerState().ReportAlreadyLogged = false;
        events.actionNotify = [this](int action, uint8_t& executeFlag) {
            fired.push_back("action " + std::to_string(action));
            if (action == 2 && clearExecuteInAction2) executeFlag = 0;
        };
        events.errorNotify = [this](int error, uint8_t& retryFlag) {
            fired.push_back("error " + std::to_string(error));
            if (retries-- > 0) {
                retryFlag = 1;
                clearExecuteInAction2 = false;
                HandlerState().ExecuteFlag = 1;
            }
        };
    }

    int Reports() { return TLogFile(logFile, true).GetCount(); }

    testing::TestFolder folder{L"save-report"};
    std::string logFile = folder.Cp936(L"crash.rvl");
    TRavelinModuleOptions options{""};
    THandlerEvents events;
    std::vector<std::string> fired;
    bool clearExecuteInAction2 = false;
    int retries = 0;
};

TEST_F(SaveReportTest, AddsTheReportBetweenActionsTwoAndThree) {
    SaveReportToLogFile(options, logFile, events);
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(Reports(), 2);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "action 3", "action 2", "action 3"}));
    EXPECT_EQ(HandlerState().ExecuteFlag, 1);
}

TEST_F(SaveReportTest, ARepeatIsNotAddedButTheActionsFire) {
    HandlerState().ReportAlreadyLogged = true;
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "action 3"}));
}

TEST_F(SaveReportTest, ClearingExecuteInActionTwoPreventsTheSaveAndFiresTheError) {
    clearExecuteInAction2 = true;
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, TheErrorHandlerMayAskForAnotherAttempt) {
    clearExecuteInAction2 = true;
    retries = 1;
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, AFailedSaveIsTheLastErrorAndNoThrow) {
    // The writable-location rule may move the log to the data folder; a
    // folder name with a character no file name may hold cannot be moved.
    const std::string invalid = folder.Cp936(L"crash?.rvl");
    SaveReportToLogFile(options, invalid, events);
    EXPECT_EQ(HandlerState().ExecuteFlag, 0);
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeLogError);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, WithTheLogAsReportTheSentCopyIsTheWholeLog) {
    options.Set(&TRavelinOptionValues::SendOptions, static_cast<uint16_t>(0x04));
    SaveReportToLogFile(options, logFile, events);
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(HandlerState().Report.SendText, TLogFile(logFile, true).GetText());
}

TEST_F(SaveReportTest, NothingFiresWhenTheLogIsOff) {
    options.Set(&TRavelinOptionValues::SaveLogFile, static_cast<uint8_t>(0));
    SaveReportToLogFile(options, logFile, events);
    EXPECT_EQ(Reports(), 0);
    EXPECT_TRUE(fired.empty());
}

TEST_F(SaveReportTest, ARepeatIsCountedInTheLogOnce) {
    SaveReportToLogFile(options, logFile, events);
    const std::string id = testing::SampleReport{}.exceptionId;
    EXPECT_TRUE(CountRepeatInLog(logFile, 32, id));
    EXPECT_FALSE(CountRepeatInLog(logFile, 32, "FFFF"));
    EXPECT_EQ(TLogFile(logFile, true).GetItemValue(kExceptionCountField, 0), "2");
}

TEST_F(SaveReportTest, ALogThatCannotBeOpenedHoldsNoRepeat) {
    // A log too large to read is set aside before it is used; here its
    // place aside is a folder that holds a file, so it cannot be.
    testing::WriteWholeFile(folder.path() + L"\\crash.rvl", std::string(17 << 20, 'x'));
    CreateDirectoryW((folder.path() + L"\\crash.oversize.rvl").c_str(), nullptr);
    testing::WriteWholeFile(folder.path() + L"\\crash.oversize.rvl\\kept", "kept");
    EXPECT_FALSE(CountRepeatInLog(logFile, 32, testing::SampleReport{}.exceptionId));
}

}  // namespace
}  // namespace crashreport
