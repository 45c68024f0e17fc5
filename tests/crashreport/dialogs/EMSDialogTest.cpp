/*
 * Runs the message-style exception dialog through ShowExceptionDialog on a helper thread and
 * drives it like a user from the test thread. It finds the window by caption, then presses
 * buttons, types and clicks. Each test arranges the options and session in SessionFixture before
 * calling Open, then waits for the call to return with Closed. It then checks what the dialog left
 * behind: the dialog type asked for next, the send choice, the saved address, the report text and
 * the termination flag. Closed counts a message box that is still up as a failure, answers it and
 * reports its text, so a stray box cannot hang the run.
 */
#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/dialogs/EMSDialog.h"
#include "crashreport/dialogs/EDialogPositions.h"
#include "tests/crashreport/dialogs/DialogTestKit.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using namespace testing;
using Values = TRavelinOptionValues;

class MSDialogTest : public ::testing::Test, protected SessionFixture {
protected:
    // The fixture's dialog type is set to message style before any test body changes the options.
    MSDialogTest() { Values.DialogType = TExceptionDialogType::MessageStyle; }

    // Shows the dialog as the manager would and returns its window.
    HWND Open() {
        // The dialog call blocks until the dialog ends, so it runs on its own thread; shown_ gets
        // its result once that thread finishes.
        thread_ = std::make_unique<CallThread>([this] { shown_ = ShowExceptionDialog(Session, false); });
        HWND dialog = WaitForOwnWindow(L"Error occurred");
        EXPECT_TRUE(dialog) << "the message-style dialog did not appear";
        return dialog;
    }
    // Waits for the dialog call to return; a message box in the way is
    // named and answered.
    ::testing::AssertionResult Closed() {
        // If the call hasn't returned within kClosingLimit, a message box is looked for, given 100
        // ms to appear.
        if (thread_->Finished(kClosingLimit)) return ::testing::AssertionSuccess();
        const auto box = WaitForOwnMessageBox(100ms);
        if (!box) return ::testing::AssertionFailure() << "the dialog is still open";
        // Pressing OK lets the dialog go on, but the result stays a failure that names the box's
        // text.
        Press(box->window, IDOK);
        return ::testing::AssertionFailure() << "a message box is in the way: " << framework::WideToUtf8(box->text);
    }

    std::unique_ptr<CallThread> thread_;
    bool shown_ = false;
};

TEST_F(MSDialogTest, ControlsFollowTheOptions) {
    // Each case changes the options and session, then lists which controls must be visible and
    // which texts the restart choice and the second button show.
    const struct {
        const char* name;
        std::function<void(TRavelinModuleOptions&, TCrashDialogSession&)> set;
        bool send, email, restart, comment, link, custom;
        const wchar_t* restartText;
        const wchar_t* secondButton;
    } cases[] = {
        {"defaults: no send method", [](auto&, auto&) {}, false, false, false, false, true, false, nullptr, L"&OK"},
        {"a send method",
         [](auto& o, auto& s) {
             AllowSending(o);
             // With a send method and SendWanted, the second button reads Don't Send. The next
             // case drops SendWanted and keeps OK, while still showing the send controls.
             s.Values.SendWanted = true;
         },
         true, true, false, false, true, false, nullptr, L"&Don't Send"},
        {"a send method, but not wanted", [](auto& o, auto&) { AllowSending(o); }, true, true, false, false, true,
         false, nullptr, L"&OK"},
        {"already logged", [](auto& o, auto& s) {
             AllowSending(o);
             s.Values.SendWanted = true;
             // A report already logged hides the send controls even when there is a send method
             // and SendWanted is set.
             s.Values.ReportAlreadyLogged = true;
         }, false, false, false, false, true, false, nullptr, L"&OK"},
        {"beyond the kill threshold, restart", [](auto&, auto& s) { s.ExceptionsCount = 4; }, false, false, true,
         false, true, false, L"Restart application.", L"&OK"},
        {"beyond the kill threshold, terminate",
         [](auto& o, auto& s) {
             // More than three exceptions show the restart choice, and a TerminateOperation of 1
             // turns its text into Terminate. Exactly 3 does not show it, and a TerminateOperation
             // of 0 hides it even at 9.
             s.ExceptionsCount = 4;
             o.Set(&Values::TerminateOperation, uint8_t{1});
         },
         false, false, true, false, true, false, L"Terminate application.", L"&OK"},
        {"at the kill threshold", [](auto&, auto& s) { s.ExceptionsCount = 3; }, false, false, false, false, true,
         false, nullptr, L"&OK"},
        {"no terminate operation",
         [](auto& o, auto& s) {
             s.ExceptionsCount = 9;
             o.Set(&Values::TerminateOperation, uint8_t{0});
         },
         false, false, false, false, true, false, nullptr, L"&OK"},
        {"comment asked, custom button, no link",
         [](auto& o, auto&) {
             o.Set(&Values::LogOptions, uint8_t{0x32});
             o.Set(&Values::DialogOptions, uint16_t{(0x18F & ~0x08) | 0x200});
         },
         false, false, false, true, false, true, nullptr, L"&OK"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fixture so that options set by one case don't carry into the
        // next.
        SessionFixture fixture;
        fixture.Values.DialogType = TExceptionDialogType::MessageStyle;
        c.set(fixture.Options, fixture.Session);
        bool shown = false;
        CallThread thread([&] { shown = ShowExceptionDialog(fixture.Session, false); });
        HWND dialog = WaitForOwnWindow(L"Error occurred");
        ASSERT_TRUE(dialog);
        SaveScreenshot(dialog, "ms-dialog-" + std::to_string(index++));
        // msPleaseTell is expected to follow the send button's visibility in every case.
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msSend)), c.send);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msEmail)), c.email);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msPleaseTell)), c.send);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msRestart)), c.restart);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msComment)), c.comment);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msToSee)), c.link);
        EXPECT_EQ(person::ChildVisible(GetDlgItem(dialog, msCustom)), c.custom);
        if (c.restartText) {
            EXPECT_EQ(person::ControlText(GetDlgItem(dialog, msRestart)), c.restartText);
        }
        EXPECT_EQ(person::ControlText(GetDlgItem(dialog, msDontSend)), c.secondButton);
        EXPECT_EQ(person::ControlText(GetDlgItem(dialog, msMessage)),
                  L"Access violation at address 00401234. Read of address 00000000.");
        EXPECT_EQ(person::ControlText(GetDlgItem(dialog, msTitle)),
                  L"The application has encountered a problem. We are sorry for the inconvenience.");
        // The second button closes the dialog in every case, and afterwards the dialog type has
        // been reset to None.
        Press(dialog, msDontSend);
        ASSERT_TRUE(thread.Finished(kClosingLimit));
        EXPECT_TRUE(shown);
        EXPECT_EQ(fixture.Values.DialogType, TExceptionDialogType::None);
    }
}

TEST_F(MSDialogTest, SendTakesTheCommentAndTheAddress) {
    AllowSending(Options);
    Options.Set(&Values::LogOptions, uint8_t{0x32});
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    person::TypeInto(GetDlgItem(dialog, msComment), L"Opened the file twice");
    // The address is typed with spaces around it; it is expected saved and reported trimmed.
    person::TypeInto(GetDlgItem(dialog, msEmail), L"  me@home.org ");
    RECT send;
    GetClientRect(GetDlgItem(dialog, msSend), &send);
    // Clicked with the mouse at the button's centre, in its client coordinates.
    person::Click(GetDlgItem(dialog, msSend), {send.right / 2, send.bottom / 2});
    ASSERT_TRUE(Closed());

    EXPECT_TRUE(shown_);
    EXPECT_TRUE(Values.SendWanted);
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
    EXPECT_FALSE(Values.ForcedTermination);
    // The comment goes into ReproduceText and the address into SMTPFrom and the ini file; both
    // show up in the report at 3.3 and 8.1. The text sent is the report text itself.
    EXPECT_EQ(Options.values().ReproduceText, "Opened the file twice");
    EXPECT_EQ(Options.values().SMTPFrom, "me@home.org");
    EXPECT_EQ(LoadUserEmail(Session.IniFile), "me@home.org");
    EXPECT_NE(Report.ReportText.find("  3.3 Email: me@home.org\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_NE(Report.ReportText.find("  8.1 : Opened the file twice\r\n"), std::string::npos) << Report.ReportText;
    EXPECT_EQ(Report.SendText, Report.ReportText);

    // The next dialog offers the address typed this time.
    SessionFixture next;
    // Sharing the ini file is what carries the saved address from one session into the next one's
    // email box.
    next.Session.IniFile = Session.IniFile;
    next.Values.DialogType = TExceptionDialogType::MessageStyle;
    AllowSending(next.Options);
    CallThread again([&] { ShowExceptionDialog(next.Session, false); });
    HWND second = WaitForOwnWindow(L"Error occurred");
    ASSERT_TRUE(second);
    EXPECT_EQ(person::ControlText(GetDlgItem(second, msEmail)), L"me@home.org");
    Press(second, msDontSend);
    ASSERT_TRUE(again.Finished(kClosingLimit));
    // SendWanted was never set for this session, and Don't Send leaves it false.
    EXPECT_FALSE(next.Values.SendWanted);
}

TEST_F(MSDialogTest, AnInvalidAddressIsRefusedAndTheDialogStays) {
    AllowSending(Options);
    Values.SendWanted = true;
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // This address is refused: Send brings up an error box, and the dialog call keeps running.
    person::TypeInto(GetDlgItem(dialog, msEmail), L"me@home");
    Press(dialog, msSend);
    const auto box = WaitForOwnMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text, L"Invalid email.");
    EXPECT_EQ(box->caption, L"Error.");
    Press(box->window, IDOK);
    // The call still not returning after 300 ms shows that the dialog stayed once the box was
    // answered.
    EXPECT_FALSE(thread_->Finished(300ms));
    EXPECT_TRUE(IsWindow(dialog));

    // Emptied, the address is accepted and not saved.
    HWND email = GetDlgItem(dialog, msEmail);
    // Selects all and sends a backspace, so the box is emptied through the edit control's own
    // typing path.
    SendMessageW(email, EM_SETSEL, 0, -1);
    SendMessageW(email, WM_CHAR, VK_BACK, 1);
    EXPECT_EQ(person::ControlText(email), L"");
    Press(dialog, msDontSend);
    ASSERT_TRUE(Closed());
    EXPECT_FALSE(Values.SendWanted);
    // SMTPFrom keeps the fixture's value, and the ini file gets an empty address.
    EXPECT_EQ(Options.values().SMTPFrom, "user@example.com");
    EXPECT_EQ(LoadUserEmail(Session.IniFile), "");
}

TEST_F(MSDialogTest, DetailsLinkAsksForTheDetailedDialog) {
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    RECT toSee;
    GetWindowRect(GetDlgItem(dialog, msToSee), &toSee);
    // The point is 14 pixels past the right edge of the msToSee control at its vertical middle,
    // converted from screen to dialog client coordinates for the click.
    POINT link{toSee.right + 14, (toSee.top + toSee.bottom) / 2};
    ScreenToClient(dialog, &link);
    person::Click(dialog, link);
    ASSERT_TRUE(Closed());
    EXPECT_TRUE(shown_);
    // Following the link ends the dialog with Detailed asked for instead of None.
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::Detailed);
}

TEST_F(MSDialogTest, RestartChoiceTakenBackShowsTheDialogAgain) {
    // Five exceptions are past the count of 3 at which the options case shows no restart choice,
    // so the choice is offered.
    Session.ExceptionsCount = 5;
    int asked = 0;
    // The handler counts its calls, and what it returns decides whether the forced termination
    // goes ahead.
    Session.Events.ForcedTerminationAction = [&](bool execute) {
        EXPECT_TRUE(execute);
        return ++asked > 1;  // the first handler run takes it back
    };
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    Press(dialog, msRestart);
    // The check box is polled for up to 2 s before the dialog is closed.
    EXPECT_TRUE(person::WaitFor(2s, [&] { return person::IsChecked(GetDlgItem(dialog, msRestart)); }));
    Press(dialog, msDontSend);

    // A refused restart must bring up a new dialog window. The old handle is skipped so that a
    // window not yet destroyed isn't taken for the new one.
    HWND again = person::WaitFor(5s, [&]() -> HWND {
        HWND window = WaitForOwnWindow(L"Error occurred", 100ms);
        return window != dialog ? window : nullptr;
    });
    ASSERT_TRUE(again) << "the dialog was not shown again";
    Press(again, msRestart);
    Press(again, msDontSend);
    ASSERT_TRUE(Closed());
    // Two handler calls: the first is refused and the second accepted, which sets
    // ForcedTermination.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(Values.ForcedTermination);
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
}

TEST_F(MSDialogTest, CustomButtonClosesOnlyWhenAHandlerSaysSo) {
    Options.Set(&Values::DialogOptions, uint16_t{0x18F | 0x200});
    int clicks = 0;
    // The handler's result decides whether a click closes the dialog: false on the first click and
    // true on the second.
    Session.Events.CustomButtonClick = [&] { return ++clicks == 2; };
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(person::ControlText(GetDlgItem(dialog, msCustom)), L"&Help");
    Press(dialog, msCustom);
    // After the first click the call is still running 300 ms later.
    EXPECT_FALSE(thread_->Finished(300ms));
    Press(dialog, msCustom);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
}

TEST_F(MSDialogTest, AutoCloseEndsTheDialogAfterItsTime) {
    // One second of auto-close; Closed waits up to kClosingLimit for it.
    Options.Set(&Values::AutoCloseSeconds, uint32_t{1});
    AllowSending(Options);
    Values.SendWanted = true;
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // An invalid address typed and left: nobody is there to be asked.
    person::TypeInto(GetDlgItem(dialog, msEmail), L"nobody");
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
    EXPECT_TRUE(Values.SendWanted);
    EXPECT_EQ(LoadUserEmail(Session.IniFile), "");
}

TEST_F(MSDialogTest, EscapeClosesLikeTheCloseBox) {
    AllowSending(Options);
    Values.SendWanted = true;
    HWND dialog = Open();
    ASSERT_TRUE(dialog);
    // IDCANCEL is the command Escape sends to a dialog. Closing this way resets the type but
    // leaves SendWanted as it was set.
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(Values.DialogType, TExceptionDialogType::None);
    EXPECT_TRUE(Values.SendWanted);
}

}  // namespace
}  // namespace crashreport
