// The wizard's pages before the download, walked as a person walks them:
// clicks on the drawn buttons, the check box and the licence link, typing
// into the folder box, answering message boxes, moving and closing the
// borderless window.
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "tests/e2e/InstallerFixture.h"

#include <windows.h>

#include <string>

namespace {

using namespace e2e;

// Points on the window's drawn controls, in client coordinates.
constexpr POINT kPrepare{560, 362};       // "准备安装" on the main button
constexpr POINT kInstall{552, 360};       // "安装" on the main button
constexpr POINT kMainButtonEdge{510, 350};  // the main button, off its caption
constexpr POINT kChooseFolder{420, 360};    // "选择安装目录" on the folder button
constexpr POINT kLicenceLink{140, 360};   // "Aldenfor许可协议"
constexpr POINT kMinimise{583, 12};
constexpr POINT kClose{617, 12};
constexpr POINT kBackground{300, 300};

constexpr wchar_t kAgreementCaption[] = L"软件用户许可安装协议";

// Whether the installer's servers are on loopback, where nothing listens
// while these tests run.
#ifdef ALDENFOR_SERVERS_ON_LOOPBACK
constexpr bool kServersOnLoopback = true;
#else
constexpr bool kServersOnLoopback = false;
#endif
constexpr char kValues[] = "AppName=Aldenfor 2014 保过版\nAppEName=BRELT_XP\nIsGP=1\n";

class WizardTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        window_ = StartAndWaitForWindow(Pack(kValues));
        ASSERT_NE(window_, nullptr);
        edit_ = person::FindChild(window_, L"Edit");
        checkBox_ = person::FindChild(window_, L"Button");
        ASSERT_NE(edit_, nullptr);
        ASSERT_NE(checkBox_, nullptr);
    }

    // Clicks "准备安装" and waits for the folder page.
    void Prepare() {
        person::Click(window_, kPrepare);
        ASSERT_TRUE(person::WaitFor(5s, [&] { return person::ChildVisible(edit_); })) << "no folder page";
    }

    // Clicks "安装" and returns the message box the installer answers with.
    std::optional<person::MessageBoxSeen> InstallAndAnswer() {
        person::Click(window_, kInstall);
        return person::AnswerMessageBox(Installer().Id(), IDOK, 10s);
    }

    HWND window_ = nullptr;
    HWND edit_ = nullptr;
    HWND checkBox_ = nullptr;
};

TEST_F(WizardTest, AgreementBoxGatesPrepareWhichAppendsTheProductFolderOnce) {
    EXPECT_TRUE(person::ChildVisible(checkBox_));
    EXPECT_TRUE(person::IsChecked(checkBox_));
    EXPECT_EQ(person::ControlText(checkBox_), L"我已阅读并同意");
    EXPECT_FALSE(person::ChildVisible(edit_));

    person::Click(checkBox_, {6, 8});
    ASSERT_TRUE(person::WaitFor(5s, [&] { return !person::IsChecked(checkBox_); }));
    person::Click(window_, kPrepare);
    // The window takes clicks in order: once the next one has checked the
    // box, the click on prepare has been handled, and had it prepared, the
    // folder page would show (and the box would be gone).
    person::Click(checkBox_, {6, 8});
    ASSERT_TRUE(person::WaitFor(5s, [&] { return person::IsChecked(checkBox_) || person::ChildVisible(edit_); }));
    EXPECT_FALSE(person::ChildVisible(edit_)) << "prepare ran without the agreement";
    Prepare();
    EXPECT_EQ(person::ControlText(edit_), L"D:\\VELMO\\BRELT_XP");
    EXPECT_FALSE(person::ChildVisible(checkBox_));
}

TEST_F(WizardTest, FolderBrowserReplacesTheFolderOrLeavesItOnCancel) {
    Prepare();
    person::Click(window_, kChooseFolder);
    auto browser = person::WaitForMessageBox(Installer().Id(), 10s);
    ASSERT_TRUE(browser.has_value()) << "no folder browser";
    const HWND cancelled = browser->window;
    person::PressButton(cancelled, IDCANCEL);
    ASSERT_TRUE(person::WaitFor(5s, [&] { return !IsWindow(cancelled); }));
    // A browser opened again shows that the click that opened the first one
    // has been handled to its end, with whatever it did to the folder box.
    person::Click(window_, kChooseFolder);
    browser = person::WaitForMessageBox(Installer().Id(), 10s);
    ASSERT_TRUE(browser.has_value());
    EXPECT_EQ(person::ControlText(edit_), L"D:\\VELMO\\BRELT_XP");

    // The browser opens on the desktop, which is what OK then picks.
    person::PressButton(browser->window, IDOK);
    EXPECT_TRUE(person::WaitFor(5s, [&] {
        const std::wstring text = person::ControlText(edit_);
        return text.ends_with(L"\\Desktop\\BRELT_XP") && text.find(L"VELMO") == std::wstring::npos;
    })) << framework::WideToUtf8(person::ControlText(edit_));
}

TEST_F(WizardTest, InstallRefusesABlankFolderAndOneThatCannotBeMade) {
    Prepare();
    person::TypeInto(edit_, L"   ");
    auto box = InstallAndAnswer();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"请选择安装目录！");

    // A folder below a file cannot be made.
    WriteWholeFile(folder_ + L"\\file", "x");
    const std::wstring impossible = folder_ + L"\\file\\product";
    person::TypeInto(edit_, impossible);
    box = InstallAndAnswer();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"存储路径不合法！");
    // Prepare runs again after the refusal.
    EXPECT_TRUE(person::WaitFor(5s, [&] { return person::ControlText(edit_) == impossible + L"\\BRELT_XP"; }))
        << framework::WideToUtf8(person::ControlText(edit_));
    EXPECT_TRUE(Installer().Running());
}

TEST_F(WizardTest, OfflineIsRefusedOnceTheFolderIsMade) {
    if (!kServersOnLoopback) GTEST_SKIP() << "the installer's network test goes to the Internet in this build";
    Prepare();
    const std::wstring folder = folder_ + L"\\new\\product";
    person::TypeInto(edit_, folder);
    const auto box = InstallAndAnswer();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, L"src");
    EXPECT_EQ(box->text, L"请检查网络是否正常！");
    EXPECT_TRUE(framework::DirectoryExists(folder));
    EXPECT_TRUE(person::ChildVisible(edit_)) << "left the folder page";
}

TEST_F(WizardTest, LicenceLinkOpensOneMoreAgreementWindowEachTime) {
    const DWORD id = Installer().Id();
    person::Click(window_, kLicenceLink);
    HWND agreement = person::WaitForWindow(id, kAgreementCaption, 10s);
    ASSERT_NE(agreement, nullptr);
    HWND memo = person::FindChild(agreement, L"Edit");
    ASSERT_NE(memo, nullptr);
    const std::wstring text = person::ControlText(memo);
    EXPECT_NE(text.find(L"Heskar"), std::wstring::npos);
    EXPECT_NE(text.find(L"许可协议"), std::wstring::npos);

    // Moved aside, as a person would, to reach the link again.
    SetWindowPos(agreement, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    person::Click(window_, kLicenceLink);
    EXPECT_TRUE(person::WaitFor(10s, [&] { return person::VisibleWindows(id, kAgreementCaption).size() == 2; }));

    for (HWND window : person::VisibleWindows(id, kAgreementCaption)) {
        HWND ok = person::FindChild(window, L"Button");
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(person::ControlText(ok), L"确定");
        person::Click(ok, {20, 10});
    }
    EXPECT_TRUE(person::WaitFor(5s, [&] { return person::VisibleWindows(id, kAgreementCaption).empty(); }));
    EXPECT_TRUE(IsWindowVisible(window_));
}

TEST_F(WizardTest, HoveringTheMainButtonShowsItsHoverPicture) {
    const uint32_t plain = person::CaptureClient(window_).At(kMainButtonEdge.x, kMainButtonEdge.y);
    person::MoveMouse(window_, kMainButtonEdge);
    EXPECT_TRUE(person::WaitFor(5s, [&] {
        return person::CaptureClient(window_).At(kMainButtonEdge.x, kMainButtonEdge.y) != plain;
    })) << "no hover picture";
    person::MoveMouse(window_, kBackground);
    EXPECT_TRUE(person::WaitFor(5s, [&] {
        return person::CaptureClient(window_).At(kMainButtonEdge.x, kMainButtonEdge.y) == plain;
    })) << "the hover picture stayed";
}

TEST_F(WizardTest, DraggingTheBackgroundMovesTheWindow) {
    const RECT before = person::WindowRect(window_);
    person::Drag(window_, kBackground, {kBackground.x + 40, kBackground.y + 30});
    const bool moved = person::WaitFor(5s, [&] {
        const RECT after = person::WindowRect(window_);
        return after.left == before.left + 40 && after.top == before.top + 30;
    });
    const RECT after = person::WindowRect(window_);
    EXPECT_TRUE(moved) << "from " << before.left << "," << before.top << " to " << after.left << "," << after.top;
}

TEST_F(WizardTest, MinimiseAndCloseButtons) {
    person::Click(window_, kMinimise);
    EXPECT_TRUE(person::WaitFor(5s, [&] { return IsIconic(window_) != FALSE; }));
    ShowWindow(window_, SW_RESTORE);
    ASSERT_TRUE(person::WaitFor(5s, [&] { return IsIconic(window_) == FALSE; }));
    Installer().WaitUntilIdle(5s);

    person::Click(window_, kClose);
    EXPECT_EQ(Installer().WaitForExit(10s), std::optional<DWORD>(0));
}

}  // namespace
