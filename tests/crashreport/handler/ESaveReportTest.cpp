/*
 * Drives SaveReportToLogFile against a log in a per-test folder and checks the events fired around
 * the write. The fixture registers handlers that record each event as text. Action 2 fires before
 * the report is added and may veto it, and action 3 fires after. Error 3 fires when the save does
 * not happen, and there a handler can ask for another attempt. Reports() reads the count back, and
 * CountRepeat on the effects object is checked against the same log.
 */
#include "crashreport/handler/ESaveReport.h"

#include "crashreport/handler/EHandlerEffects.h"

#include "crashreport/core/ELastError.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/SampleReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

class SaveReportTest : public ::testing::Test {
protected:
    SaveReportTest() {
        context.Options.SetDefaultOptions();
        context.Report.ReportText = testing::SampleReport{}.Text();
        context.LogFileName = logFile;
        auto handlers = std::make_shared<TRavelinEventHandlers>();
        // Clearing execute in action 2 stops the report from being written; clearExecuteInAction2
        // lets a test switch that veto on.
        handlers->ExceptionActionNotify = [this](const TRavelinExceptionRecord&, uint32_t action, bool& execute) {
            fired.push_back("action " + std::to_string(action));
            if (action == 2 && clearExecuteInAction2) execute = false;
        };
        // Each retry granted also lifts the veto, so the next attempt writes. retries counts down,
        // so with 1 exactly one extra attempt is asked for.
        handlers->ExceptionErrorNotify = [this](const TRavelinExceptionRecord&, uint32_t error, bool& retry) {
            fired.push_back("error " + std::to_string(error));
            if (retries-- > 0) {
                retry = true;
                clearExecuteInAction2 = false;
            }
        };
        events = handlers;
        RegisterEventHandlers(events);
    }
    ~SaveReportTest() override { UnregisterEventHandlers(events); }

    // Only the test folder's log counts: a reader of a missing log is sent to
    // the data folder, which other programs of the prefix may have filled.
    int Reports() {
        return framework::FileExists(framework::Cp936ToWide(logFile)) ? TLogFile(logFile, true).GetCount() : 0;
    }
    void Save(const std::string& name) {
        context.LogFileName = name;
        SaveReportToLogFile(context, effects);
    }
    void Save() { Save(logFile); }

    // Members are built in this order before the constructor body runs. logFile needs folder,
    // context needs the three objects above it, and effects needs context's options.
    testing::TestFolder folder{L"save-report"};
    std::string logFile = folder.Cp936(L"crash.rvl");
    TExceptionHandlingRequest request;
    THandlerServices services;
    THandlerSnapshot snapshot;
    THandlerContext context{request, services, snapshot};
    THandlerEffects effects{context.Options};
    std::shared_ptr<const TRavelinEventHandlers> events;
    std::vector<std::string> fired;
    bool clearExecuteInAction2 = false;
    int retries = 0;
};

TEST_F(SaveReportTest, AddsTheReportBetweenActionsTwoAndThree) {
    Save();
    Save();
    EXPECT_EQ(Reports(), 2);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "action 3", "action 2", "action 3"}));
    EXPECT_TRUE(context.LogSaved);
}

TEST_F(SaveReportTest, ARepeatIsNotAddedButTheActionsFire) {
    context.ReportAlreadyLogged = true;
    Save();
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "action 3"}));
}

TEST_F(SaveReportTest, ClearingExecuteInActionTwoPreventsTheSaveAndFiresTheError) {
    clearExecuteInAction2 = true;
    Save();
    EXPECT_EQ(Reports(), 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, TheErrorHandlerMayAskForAnotherAttempt) {
    clearExecuteInAction2 = true;
    retries = 1;
    Save();
    // The repeated attempt writes the report but fires no second action 2, so the recorded events
    // are the same as in the vetoed case.
    EXPECT_EQ(Reports(), 1);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, AnotherAttemptAfterAFailedSaveSaves) {
    // The handler mends what failed (here: the log's name) and asks again,
    // once.
    auto mending = std::make_shared<TRavelinEventHandlers>();
    // Asks again only while the name still differs from the good one, then sets it; a further
    // failure would therefore decline, and the attempts end.
    mending->ExceptionErrorNotify = [this](const TRavelinExceptionRecord&, uint32_t, bool& retry) {
        retry = context.LogFileName != logFile;
        context.LogFileName = logFile;
    };
    RegisterEventHandlers(mending);
    Save(folder.Cp936(L"crash?.rvl"));
    UnregisterEventHandlers(mending);
    EXPECT_EQ(Reports(), 1);
    EXPECT_TRUE(context.LogSaved);
}

TEST_F(SaveReportTest, AFailedSaveIsTheLastErrorAndNoThrow) {
    // The writable-location rule may move the log to the data folder; a
    // folder name with a character no file name may hold cannot be moved.
    const std::string invalid = folder.Cp936(L"crash?.rvl");
    Save(invalid);
    EXPECT_FALSE(context.LogSaved);
    // The failure is reported as the last error, not as an exception; the test reaches these
    // checks without any catch.
    EXPECT_EQ(GetLastRavelinError().Code, TRavelinErrorCode::eeLogError);
    EXPECT_EQ(fired, (std::vector<std::string>{"action 2", "error 3", "action 3"}));
}

TEST_F(SaveReportTest, WithTheLogAsReportTheSentCopyIsTheWholeLog) {
    context.Options.Set(&TRavelinOptionValues::SendOptions, send_options::kSendLogAsReport);
    Save();
    Save();
    // With the log sent as the report, the copy sent after the second save holds both reports, not
    // only the last one.
    EXPECT_EQ(context.Report.SendText, TLogFile(logFile, true).GetText());
}

TEST_F(SaveReportTest, NothingFiresWhenTheLogIsOff) {
    context.Options.Set(&TRavelinOptionValues::SaveLogFile, static_cast<uint8_t>(0));
    Save();
    EXPECT_EQ(Reports(), 0);
    EXPECT_TRUE(fired.empty());
}

TEST_F(SaveReportTest, ARepeatIsCountedInTheLogOnce) {
    Save();
    const std::string id = testing::SampleReport{}.exceptionId;
    // The saved report's id is found and its count raised to 2. An id absent from the log is not
    // counted and returns false.
    EXPECT_TRUE(effects.CountRepeat(logFile, 32, id));
    EXPECT_FALSE(effects.CountRepeat(logFile, 32, "FFFF"));
    EXPECT_EQ(TLogFile(logFile, true).GetItemValue(kExceptionCountField, 0), "2");
}

TEST_F(SaveReportTest, ALogThatCannotBeOpenedHoldsNoRepeat) {
    // A log too large to read is set aside before it is used; here its
    // place aside is a folder that holds a file, so it cannot be.
    testing::WriteWholeFile(folder.path() + L"\\crash.rvl", std::string(17 << 20, 'x'));
    CreateDirectoryW((folder.path() + L"\\crash.oversize.rvl").c_str(), nullptr);
    testing::WriteWholeFile(folder.path() + L"\\crash.oversize.rvl\\kept", "kept");
    EXPECT_FALSE(effects.CountRepeat(logFile, 32, testing::SampleReport{}.exceptionId));
}

}  // namespace
}  // namespace crashreport
