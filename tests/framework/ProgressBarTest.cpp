#include "framework/Form.h"
#include "framework/ProgressBar.h"
#include "tests/support/TestApplication.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace framework {
namespace {

class BarForm : public TForm {
public:
    BarForm() : early(CreateControl<TProgressBar>()) {
        early.SetBounds(8, 286, 616, 25);
        early.SetMax(30000000);
        early.SetPosition(1234567);
        early.Hide();
    }
    TProgressBar& early;
};

RECT ChildBounds(HWND child) {
    RECT bounds;
    GetWindowRect(child, &bounds);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&bounds), 2);
    return bounds;
}

TEST(ProgressBarTest, IsACommonControlChildThatKeepsItsStateUntilTheFormExists) {
    testing_support::InitializeApplication();
    BarForm form;
    EXPECT_EQ(form.early.Handle(), nullptr);
    form.CreateHandle(nullptr, false);
    HWND bar = form.early.Handle();
    ASSERT_NE(bar, nullptr);
    wchar_t className[64];
    GetClassNameW(bar, className, 64);
    EXPECT_STREQ(className, PROGRESS_CLASSW);
    EXPECT_EQ(GetParent(bar), form.Handle());
    EXPECT_FALSE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 30000000);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1234567);
    const RECT bounds = ChildBounds(bar);
    EXPECT_EQ(bounds.left, 8);
    EXPECT_EQ(bounds.top, 286);
    EXPECT_EQ(bounds.right - bounds.left, 616);
    EXPECT_EQ(bounds.bottom - bounds.top, 25);

    form.early.SetLeft(12);
    form.early.SetPosition(40000000);
    form.early.SetEnabled(false);
    EXPECT_EQ(ChildBounds(bar).left, 12);
    EXPECT_EQ(form.early.Position(), 30000000);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 30000000);
    EXPECT_FALSE(IsWindowEnabled(bar));

    // A control made after the window exists gets its own window at once.
    TProgressBar& late = form.CreateControl<TProgressBar>();
    EXPECT_NE(late.Handle(), nullptr);
}

}  // namespace
}  // namespace framework
