/*
 * Checks ShowExceptionDialog for its simplest dialog types, ShowRequestDialog for when it asks and
 * what it does with the answer, and the exception dialog appearing while a window on the raising
 * thread fails on every message. Calls that block run in a CallThread while the test finds the
 * window by its caption and presses a button. Each case then waits for that thread before reading
 * the session's option values and report.
 */
#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/dialogs/EMSDialog.h"
#include "crashreport/dialogs/ERequestDialog.h"
#include "tests/crashreport/dialogs/DialogTestKit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace crashreport {
namespace {

using namespace testing;
using Values = TRavelinOptionValues;

TEST(ExceptionDialogTest, TypeZeroShowsNothing) {
    SessionFixture fixture;
    fixture.Values.DialogType = TExceptionDialogType::None;
    bool shown = false;
    // Type None shows no window, yet the call still reports success and returns within two
    // seconds.
    CallThread thread([&] { shown = ShowExceptionDialog(fixture.Session, false); });
    ASSERT_TRUE(thread.Finished(2s));
    EXPECT_TRUE(shown);
    EXPECT_EQ(fixture.Values.DialogType, TExceptionDialogType::None);
}

TEST(ExceptionDialogTest, TypeOneIsAMessageBoxWithTheDialogMessage) {
    SessionFixture fixture;
    fixture.Values.DialogType = TExceptionDialogType::MessageBox;
    bool shown = false;
    // The message box blocks its thread until OK is pressed; 200 ms later the call still has not
    // returned.
    CallThread thread([&] { shown = ShowExceptionDialog(fixture.Session, true); });
    const auto box = WaitForOwnMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, L"Error occurred");
    EXPECT_EQ(box->text, L"Access violation at address 00401234. Read of address 00000000.");
    EXPECT_FALSE(thread.Finished(200ms));
    Press(box->window, IDOK);
    ASSERT_TRUE(thread.Finished(kClosingLimit));
    EXPECT_TRUE(shown);
    EXPECT_EQ(fixture.Values.DialogType, TExceptionDialogType::None);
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
    // By these cases, the request is asked only with the 0x02 log bit (0x32 against 0x30), a GUI
    // application, no report logged yet, and either SendWanted or SaveLogFile. Each case gets a
    // fresh SessionFixture.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionFixture fixture;
        fixture.Options.Set(&Values::LogOptions, c.logOptions);
        fixture.Options.Set(&Values::SaveLogFile, c.saveLogFile);
        fixture.Session.IsGUIApplication = c.gui;
        fixture.Values.ReportAlreadyLogged = c.alreadyLogged;
        fixture.Values.SendWanted = c.sendWanted;
        CallThread thread([&] { ShowRequestDialog(fixture.Session); });
        // The test waits for the window only when the request is asked, so the other cases must
        // return on their own.
        HWND dialog = c.asked ? WaitForOwnWindow(L"Request") : nullptr;
        EXPECT_EQ(dialog != nullptr, c.asked);
        if (dialog) Press(dialog, rqOK);
        ASSERT_TRUE(thread.Finished(kClosingLimit));
    }
}

class RequestDialogTest : public ::testing::Test, protected SessionFixture {
protected:
    // 0x32 and SendWanted are the asked-and-sent settings from the conditions table.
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
    // The answer is trimmed and its single CR becomes CR LF, giving Open a file, CR LF, Press
    // Save.
    person::TypeInto(GetDlgItem(dialog, rqAnswer), L"  Open a file\rPress Save  ");
    SaveScreenshot(dialog, "request-dialog");
    // Enter in the multi-line box is a new line; Escape takes the answer as
    // OK does.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(thread_->Finished(kClosingLimit));
    EXPECT_EQ(Options.values().ReproduceText, "Open a file\r\nPress Save");
    EXPECT_NE(Report.ReportText.find("Request:\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_NE(Report.ReportText.find("  8.1 : Open a file\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_NE(Report.GeneralText.find("  8.1 : Open a file\r\n"), std::string::npos);
}

TEST_F(RequestDialogTest, AnEmptyAnswerAddsNothing) {
    // A stored answer is offered again in the box; clearing it and pressing OK stores empty text
    // and adds no section.
    Options.SetReproduceText("from before");
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, rqAnswer)), L"from before");
    HWND answer = GetDlgItem(dialog, rqAnswer);
    SendMessageW(answer, EM_SETSEL, 0, -1);
    SendMessageW(answer, WM_CHAR, VK_BACK, 1);
    Press(dialog, rqOK);
    ASSERT_TRUE(thread_->Finished(kClosingLimit));
    EXPECT_EQ(Options.values().ReproduceText, "");
    EXPECT_EQ(Report.ReportText.find("Request:"), std::string::npos);
}

TEST_F(RequestDialogTest, AutoCloseTakesTheAnswer) {
    // With AutoCloseSeconds 1 the dialog closes on its own and keeps whatever text is in the box
    // at that moment.
    Options.Set(&Values::AutoCloseSeconds, uint32_t{1});
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    SendMessageW(GetDlgItem(dialog, rqAnswer), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"left alone"));
    ASSERT_TRUE(thread_->Finished(kClosingLimit));
    EXPECT_EQ(Options.values().ReproduceText, "left alone");
}

}  // namespace
}  // namespace crashreport

namespace crashreport {
namespace {

// A program window whose procedure fails on every message: the failure is
// handed to the application's handler at the window's frame, and the window
// neither paints nor answers anything.
class BrokenWindow {
public:
    BrokenWindow() {
        // The static local registers the class once per process, so every instance shares it.
        static const ATOM atom = [] {
            WNDCLASSW type{};
            type.lpfnWndProc = Procedure;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"BrokenProgramWindow";
            return RegisterClassW(&type);
        }();
        // The window is visible and owned by the creating thread, so any message loop on that
        // thread dispatches to Procedure.
        window_ = CreateWindowExW(0, MAKEINTATOM(atom), L"Broken program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  800, 600, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~BrokenWindow() { DestroyWindow(window_); }
    static int Failures() { return failures_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Creation itself must succeed for the window to exist at all.
        if (message == WM_NCCREATE || message == WM_NCCALCSIZE || message == WM_CREATE) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        // Every other message throws, is caught here and counts one failure. Returning 0 without
        // painting leaves the window invalid, so paint messages keep arriving while a loop runs on
        // its thread.
        try {
            throw std::runtime_error("broken window procedure");
        } catch (...) {
            ++failures_;
        }
        return 0;
    }

    // Atomic because the window may live on a worker thread while the test thread reads Failures.
    static inline std::atomic<int> failures_{0};
    HWND window_ = nullptr;
};

TEST(ExceptionDialogTest, ComesUpOverABrokenProgramWindowOnItsThread) {
    // Each pass raises on the thread that owns the broken window: first the test thread itself,
    // then a worker.
    for (bool mainThread : {true, false}) {
        SCOPED_TRACE(mainThread ? "main thread" : "worker thread");
        SessionFixture fixture;
        fixture.Values.DialogType = TExceptionDialogType::MessageStyle;
        bool shown = false;
        auto raise = [&] {
            BrokenWindow broken;
            shown = ShowExceptionDialog(fixture.Session, false);
        };
        const int failuresBefore = BrokenWindow::Failures();
        if (mainThread) {
            // The test's own thread raises; a helper acts as the person.
            CallThread person([&] {
                HWND dialog = WaitForOwnWindow(L"Error occurred");
                // msDontSend is the button that closes the message-style dialog.
                if (dialog) Press(dialog, msDontSend);
            });
            raise();
            ASSERT_TRUE(person.Finished(kClosingLimit));
        } else {
            CallThread raiser(raise);
            HWND dialog = WaitForOwnWindow(L"Error occurred");
            ASSERT_TRUE(dialog);
            Press(dialog, msDontSend);
            ASSERT_TRUE(raiser.Finished(kClosingLimit));
        }
        EXPECT_TRUE(shown);
        EXPECT_EQ(fixture.Values.DialogType, TExceptionDialogType::None);
        // More failures than before confirm that the broken procedure was really reached during
        // the run.
        EXPECT_GT(BrokenWindow::Failures(), failuresBefore);
    }
}

}  // namespace
}  // namespace crashreport
