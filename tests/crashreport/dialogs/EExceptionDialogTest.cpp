#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/dialogs/ERequestDialog.h"
#include "tests/crashreport/dialogs/DialogTestKit.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using namespace testing;
using Values = TRavelinOptionValues;

TEST(ExceptionDialogTest, TypeZeroShowsNothing) {
    SessionFixture fixture;
    fixture.Values.DialogType = 0;
    bool shown = false;
    CallThread thread([&] { shown = ShowExceptionDialog(fixture.Session, false); });
    ASSERT_TRUE(thread.Finished(2s));
    EXPECT_TRUE(shown);
    EXPECT_EQ(fixture.Values.DialogType, 0);
}

TEST(ExceptionDialogTest, TypeOneIsAMessageBoxWithTheDialogMessage) {
    SessionFixture fixture;
    fixture.Values.DialogType = 1;
    bool shown = false;
    CallThread thread([&] { shown = ShowExceptionDialog(fixture.Session, true); });
    const auto box = WaitForOwnMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, L"Error occurred");
    EXPECT_EQ(box->text, L"Access violation at address 00401234. Read of address 00000000.");
    EXPECT_FALSE(thread.Finished(200ms));
    Press(box->window, IDOK);
    ASSERT_TRUE(thread.Finished(5s));
    EXPECT_TRUE(shown);
    EXPECT_EQ(fixture.Values.DialogType, 0);
}

TEST(RequestConditionsTest, AskedOnlyWhenTheReportIsKeptOrSent) {
    const struct {
        const char* name;
        uint8_t logOptions;
        bool gui, alreadyLogged, sendWanted;
        uint8_t saveLogFile;
        bool asked;
    } cases[] = {
        {"asked, to be sent", 0x32, true, false, true, 0, true},
        {"asked, to be logged", 0x32, true, false, false, 1, true},
        {"option off", 0x30, true, false, true, 1, false},
        {"no windows", 0x32, false, false, true, 1, false},
        {"already logged", 0x32, true, true, true, 1, false},
        {"neither sent nor logged", 0x32, true, false, false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture;
        fixture.Options.Set(&Values::LogOptions, c.logOptions);
        fixture.Options.Set(&Values::SaveLogFile, c.saveLogFile);
        fixture.Session.IsGUIApplication = c.gui;
        fixture.Values.ReportAlreadyLogged = c.alreadyLogged;
        fixture.Values.SendWanted = c.sendWanted;
        CallThread thread([&] { ShowRequestDialog(fixture.Session); });
        HWND dialog = c.asked ? WaitForOwnWindow(L"Request") : nullptr;
        EXPECT_EQ(dialog != nullptr, c.asked);
        if (dialog) Press(dialog, rqOK);
        ASSERT_TRUE(thread.Finished(5s));
    }
}

class RequestDialogTest : public ::testing::Test, protected SessionFixture {
protected:
    RequestDialogTest() {
        Options.Set(&Values::LogOptions, uint8_t{0x32});
        Values.SendWanted = true;
    }
    HWND Open() {
        thread_ = std::make_unique<CallThread>([this] { ShowRequestDialog(Session); });
        return WaitForOwnWindow(L"Request");
    }
    std::unique_ptr<CallThread> thread_;
};

TEST_F(RequestDialogTest, TheAnswerBecomesTheReproduceTextAndSectionEight) {
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, rqLabel)), L"Please describe the steps to reproduce the error:");
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, rqOK)), L"&OK");
    person::TypeInto(GetDlgItem(dialog, rqAnswer), L"  Open a file\rPress Save  ");
    SaveScreenshot(dialog, "request-dialog");
    // Enter in the multi-line box is a new line; Escape takes the answer as
    // OK does.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(thread_->Finished(5s));
    EXPECT_EQ(Options.values().ReproduceText, "Open a file\r\nPress Save");
    EXPECT_NE(Report.ReportText.find("Request:\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_NE(Report.ReportText.find("  8.1 : Open a file\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_NE(Report.GeneralText.find("  8.1 : Open a file\r\n"), std::string::npos);
}

TEST_F(RequestDialogTest, AnEmptyAnswerAddsNothing) {
    Options.SetReproduceText("from before");
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, rqAnswer)), L"from before");
    HWND answer = GetDlgItem(dialog, rqAnswer);
    SendMessageW(answer, EM_SETSEL, 0, -1);
    SendMessageW(answer, WM_CHAR, VK_BACK, 1);
    Press(dialog, rqOK);
    ASSERT_TRUE(thread_->Finished(5s));
    EXPECT_EQ(Options.values().ReproduceText, "");
    EXPECT_EQ(Report.ReportText.find("Request:"), std::string::npos);
}

TEST_F(RequestDialogTest, AutoCloseTakesTheAnswer) {
    Options.Set(&Values::AutoCloseSeconds, uint32_t{1});
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    SendMessageW(GetDlgItem(dialog, rqAnswer), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"left alone"));
    ASSERT_TRUE(thread_->Finished(5s));
    EXPECT_EQ(Options.values().ReproduceText, "left alone");
}

}  // namespace
}  // namespace crashreport
