/*
 * Tests how the own process's windows are found and judged. Visible windows owned by no tool
 * window are main windows. The bounding box covers visible windows only. A window is new when it
 * is absent from an earlier snapshot. The tests also cover restoring a minimised main window and
 * copying code page 936 text to the clipboard as UTF-16. TestWindow creates STATIC windows, which
 * need no class registration and are destroyed with the object.
 */
#include "crashreport/manager/EWindowHelpers.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace crashreport {
namespace {

// A top-level window of the test, destroyed with the object.
class TestWindow {
public:
    // Defaults to a visible popup with no owner; rect gives the screen position and size.
    TestWindow(DWORD exStyle, RECT rect, HWND owner = nullptr, DWORD style = WS_POPUP | WS_VISIBLE) {
        window_ = CreateWindowExW(exStyle, L"STATIC", L"", style, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

// Judged by the expectations below: tool windows and hidden windows are not main, and neither are
// owned windows or windows owned by a tool window. WS_EX_APPWINDOW makes a tool window main. Both
// main and toolApp qualify, so either may be found.
TEST(WindowHelpersTest, MainWindowIsTheFirstThatPasses) {
    const DWORD self = GetCurrentProcessId();
    // With no windows yet there is no main window, and the rectangle's left is -1.
    EXPECT_EQ(FindProcessMainWindow(self), nullptr);
    EXPECT_EQ(GetProcessWindowsRect(self).left, -1);

    const TestWindow tool(WS_EX_TOOLWINDOW, {10, 10, 50, 50});
    const TestWindow hidden(0, {0, 0, 30, 30}, nullptr, WS_POPUP);
    EXPECT_FALSE(IsMainWindow(tool.get()));
    EXPECT_FALSE(IsMainWindow(hidden.get()));
    EXPECT_EQ(FindProcessMainWindow(self), nullptr);

    const TestWindow main(0, {100, 100, 300, 200});
    const TestWindow owned(0, {120, 120, 140, 140}, main.get());
    const TestWindow toolApp(WS_EX_TOOLWINDOW | WS_EX_APPWINDOW, {5, 5, 20, 20});
    const TestWindow ownedByTool(0, {0, 0, 10, 10}, tool.get());  // the tool window is followed
    EXPECT_TRUE(IsMainWindow(main.get()));
    EXPECT_FALSE(IsMainWindow(owned.get()));
    EXPECT_TRUE(IsMainWindow(toolApp.get()));
    EXPECT_FALSE(IsMainWindow(ownedByTool.get()));  // it leads to a tool window
    const HWND found = FindProcessMainWindow(self);
    EXPECT_TRUE(found == main.get() || found == toolApp.get());

    // The union of the visible windows: ownedByTool gives left and top 0, and main gives right 300
    // and bottom 200.
    const RECT all = GetProcessWindowsRect(self);  // the hidden one does not count
    EXPECT_EQ(all.left, 0);
    EXPECT_EQ(all.top, 0);
    EXPECT_EQ(all.right, 300);
    EXPECT_EQ(all.bottom, 200);
}

TEST(WindowHelpersTest, NewWindowsAreTheOnesNotInTheSnapshot) {
    const TestWindow before(0, {0, 0, 10, 10});
    const std::vector<HWND> snapshot = SnapshotProcessWindows();
    const TestWindow after(0, {0, 0, 10, 10});
    EXPECT_TRUE(IsOwnProcessWindow(before.get()));
    EXPECT_FALSE(IsOwnProcessWindow(GetDesktopWindow()));
    // The snapshot lists windows present when it was taken; only the window created after it
    // counts as new.
    EXPECT_FALSE(IsNewWindow(snapshot, before.get()));
    EXPECT_TRUE(IsNewWindow(snapshot, after.get()));
}

TEST(WindowHelpersTest, IconicMainWindowIsRestored) {
    const TestWindow main(0, {0, 0, 200, 100}, nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ShowWindow(main.get(), SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main.get()));
    // Takes no window: it must find this process's minimised window itself.
    RestoreMainWindow();
    EXPECT_FALSE(IsIconic(main.get()));
}

TEST(WindowHelpersTest, ClipboardGetsTheTextInUnicode) {
    const std::string text = "Call stack \xD6\xD0\xCE\xC4\r\nline 2";  // "中文" in code page 936
    // The text goes in as code page 936 and must be stored as CF_UNICODETEXT.
    ASSERT_TRUE(CopyTextToClipboard(text));
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(data, nullptr);
    const std::wstring read = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
    CloseClipboard();
    EXPECT_EQ(read, L"Call stack \u4E2D\u6587\r\nline 2");
}

}  // namespace
}  // namespace crashreport
