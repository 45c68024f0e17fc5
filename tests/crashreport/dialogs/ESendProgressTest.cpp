/*
 * Exercises the send progress dialog from both ends. ShowSendProgress decides from the options and
 * the request whether to show it, and TSendProgress opens the result. TSendProgress is also the
 * side that sending code writes connection states, text and positions through. SendProgressWindow
 * reports the dialog currently open, so each test checks that it appears and is gone after Close.
 * The tests cover the cases where no dialog is shown, the centred dialog on its own thread, the
 * corner tool-window form, the dialog living in the calling thread, and a full report send that
 * opens and closes it.
 */
#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/dialogs/ESendReportDialog.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/ESendReport.h"

#include "tests/crashreport/dialogs/DialogTestKit.h"

#include <commctrl.h>
#include <gtest/gtest.h>

namespace crashreport {
namespace {

using namespace testing;
using Values = TRavelinOptionValues;

// Control id of the progress bar inside the dialog, read through PBM_GETPOS.
constexpr int kProgressBar = 101;

// Work area of the primary monitor, which the dialog is either centred in or placed in the corner
// of.
RECT WorkArea() {
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

std::wstring Status(HWND dialog) { return person::ControlText(GetDlgItem(dialog, kSendProgressStatusLine)); }
int Bar(HWND dialog) { return static_cast<int>(SendDlgItemMessageW(dialog, kProgressBar, PBM_GETPOS, 0, 0)); }

class SendProgressTest : public ::testing::Test {
protected:
    SendProgressTest() { AllowSending(options_); }
    // Closing in the destructor still closes the dialog when an assertion ended the test body
    // early.
    ~SendProgressTest() override { progress_.Close(); }

    // The third field is false here. The raising-thread test sets it true and then finds the
    // dialog on the calling thread.
    TSendProgressRequest Request(bool centred) { return {options_, centred, false, true, WorkArea()}; }

    // progress_ is declared after options_ because it is built from it; the constructor then gives
    // the options a send method.
    TRavelinModuleOptions options_{""};
    // What the sending code writes through.
    TSendProgress progress_{options_};
};

TEST_F(SendProgressTest, NoDialogWhenTheOptionsDoNotAskForOne) {
    const struct {
        const char* name;
        std::function<void(TRavelinModuleOptions&, TSendProgressRequest&)> set;
    } cases[] = {
        {"send option 0x01 clear", [](auto& o, auto&) { o.Set(&Values::SendOptions, uint16_t{0x50}); }},
        {"no send method", [](auto& o, auto&) { o.Set(&Values::EmailSendMode, TEmailSendMode::None); }},
        {"no windows in this program", [](auto&, auto& r) { r.IsGUIApplication = false; }},
    };
    // Each case starts from a request that would show a dialog and removes one condition:
    // SendOptions without bit 0x01, no email send mode, or a program without windows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRavelinModuleOptions options("");
        AllowSending(options);
        TSendProgressRequest request{options, true, false, true, WorkArea()};
        c.set(options, request);
        EXPECT_EQ(ShowSendProgress(request), nullptr);
        EXPECT_EQ(SendProgressWindow(), nullptr);
        // Also waits 200 ms for a window captioned Send., so a late-appearing dialog is caught
        // too.
        EXPECT_FALSE(WaitForOwnWindow(L"Send.", 200ms));
    }
}

TEST_F(SendProgressTest, CentredDialogFollowsTheConnectionAndClosesFromTheSender) {
    // Open takes whatever ShowSendProgress returns, and Shown reports whether that was a dialog.
    progress_.Open(ShowSendProgress(Request(true)));
    ASSERT_TRUE(progress_.Shown());
    HWND dialog = SendProgressWindow();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(WaitForOwnWindow(L"Send."), dialog);
    // Its own thread runs it; this one stands for the sending thread.
    EXPECT_NE(GetWindowThreadProcessId(dialog, nullptr), GetCurrentThreadId());
    EXPECT_FALSE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const RECT area = WorkArea();
    const RECT rect = person::WindowRect(dialog);
    // Centred within 1 pixel, to allow for rounding when the sizes are halved.
    EXPECT_NEAR((rect.left + rect.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, (area.top + area.bottom) / 2, 1);

    // In state 6 the bar is 25 plus three quarters of the value, capped at 100: 40 gives 55, 100
    // gives 100, and 250 is held at 100. States 4 and 5 stay at 25, states 7 to 10 are at 100, and
    // state 10 shows the same text as state 8.
    const struct {
        uint8_t state;
        int value;
        const wchar_t* text;
        int bar;
    } steps[] = {
        {0, 0, L"Connecting with server...", 5},  {1, 0, L"Connected with server.", 10},
        {2, 0, L"Login...", 15},                  {3, 0, L"Select project...", 20},
        {4, 0, L"Searching...", 25},              {5, 0, L"Modifying...", 25},
        {6, 40, L"Sending message...", 55},       {6, 100, L"Sending message...", 100},
        {6, 250, L"Sending message...", 100},     {7, 0, L"Message sent.", 100},
        {8, 0, L"Disconnecting...", 100},         {10, 0, L"Disconnecting...", 100},
        {9, 0, L"Disconnected.", 100},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.state);
        progress_.SetConnectionState(step.state, step.value);
        EXPECT_EQ(Status(dialog), step.text);
        EXPECT_EQ(Bar(dialog), step.bar);
        if (step.state == 6 && step.value == 40) SaveScreenshot(dialog, "send-progress-centred");
    }
    // A negative position ends up as 0 on the bar.
    progress_.SetPosition(-20);
    EXPECT_EQ(Bar(dialog), 0);

    // Close from this thread ends the dialog running on its own thread, and SendProgressWindow
    // returns nullptr right after.
    progress_.Close();
    EXPECT_EQ(SendProgressWindow(), nullptr);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(SendProgressTest, BackgroundSendingSitsInTheCornerWithItsToolCaption) {
    progress_.Open(ShowSendProgress(Request(false)));
    ASSERT_TRUE(progress_.Shown());
    HWND dialog = SendProgressWindow();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    const RECT area = WorkArea();
    const RECT rect = person::WindowRect(dialog);
    // The dialog's bottom-right corner is placed exactly at the work area's.
    EXPECT_EQ(rect.right, area.right);
    EXPECT_EQ(rect.bottom, area.bottom);
    progress_.SetText("Sending message...");
    SaveScreenshot(dialog, "send-progress-corner");
    progress_.Close();
    EXPECT_EQ(SendProgressWindow(), nullptr);
}

TEST_F(SendProgressTest, InTheRaisingThreadTheDialogLivesInTheSendingThread) {
    std::wstring status;
    int bar = -1;
    bool sameThread = false;
    HWND dialog = nullptr;
    CallThread sender([&] {
        // With the third field true, the dialog is made on this sending thread rather than on a
        // thread of its own.
        TSendProgressRequest request{options_, true, true, true, WorkArea()};
        TSendProgress progress(options_, ShowSendProgress(request));
        if (!progress.Shown()) return;
        dialog = SendProgressWindow();
        sameThread = GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId();
        progress.SetConnectionState(6, 60);
        status = Status(dialog);
        bar = Bar(dialog);
        progress.Close();
    });
    // Up to 10 s for the sender's thread to finish; its results were copied out before its
    // progress was closed.
    ASSERT_TRUE(sender.Finished(10s));
    EXPECT_TRUE(sameThread);
    EXPECT_EQ(status, L"Sending message...");
    // 60 in state 6 gives 25 + 45 = 70.
    EXPECT_EQ(bar, 70);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(SendProgressWindow(), nullptr);
}

// A report's send opens the dialog, which follows the upload and is gone
// when the send is over.
TEST_F(SendProgressTest, AReportsSendOpensAndClosesTheDialog) {
    const TestFolder folder(L"senddialog");
    options_.Set(&Values::EmailSendMode, TEmailSendMode::None);
    options_.Set(&Values::WebSendMode, TWebSendMode::FTP);
    options_.Set(&Values::TrackerURL, std::string("ftp://127.0.0.1/reports"));
    // An FTP upload to port 1 on the local machine fails, so the send returns false after the
    // dialog was opened.
    options_.Set(&Values::TrackerPort, uint32_t{1});  // nobody listens there
    options_.Set(&Values::SendOptions, uint16_t{0x01});
    TSendReport report;
    report.Options = &options_;
    report.Files = GetReportFileSettings(options_, folder.Cp936(L"") + "\\");
    report.Files.logFileName = folder.Cp936(L"Report.rvl");
    TSendServices services;
    services.Timeout = 5000;
    UseSendProgressDialog(services, WorkArea());
    HWND shown = nullptr;
    bool centred = false;
    // Wraps the OpenProgress that UseSendProgressDialog installed, recording the window right
    // after it opens and whether it was asked to be in front.
    const auto open = services.OpenProgress;
    services.OpenProgress = [&](const TSendReport& sending, bool inFront) {
        TSendProgressView* view = open(sending, inFront);
        shown = SendProgressWindow();
        centred = inFront;
        return view;
    };
    EXPECT_FALSE(SendReportNow(report, services));
    ASSERT_NE(shown, nullptr);
    // SendOptions is 0x01 alone, so the dialog is expected to be opened in front.
    EXPECT_TRUE(centred) << "no background sending";
    EXPECT_EQ(SendProgressWindow(), nullptr);
    // The window may still exist briefly after SendProgressWindow stops reporting it, so up to 5 s
    // (100 times 50 ms) are allowed for its destruction.
    for (int wait = 0; wait < 100 && IsWindow(shown); ++wait) Sleep(50);
    EXPECT_FALSE(IsWindow(shown));
}

}  // namespace
}  // namespace crashreport
