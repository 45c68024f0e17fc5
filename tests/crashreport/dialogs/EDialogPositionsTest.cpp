/*
 * Checks that the dialog's placement, list column widths and user email are loaded from and saved
 * to an ini file in a fresh test folder. Loads fall back to defaults when values are missing,
 * unreadable or outside the work area. Saves are checked both through the loaders and as raw file
 * text.
 */
#include "crashreport/dialogs/EDialogPositions.h"

#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

// A 1024 by 738 work area; the expected defaults below are worked out against it.
constexpr RECT kWorkArea{0, 0, 1024, 738};

class DialogPositionsTest : public ::testing::Test {
protected:
    testing::TestFolder folder_{L"dialog-positions"};
    std::string ini_ = folder_.Cp936(L"Ravelin.ini");
};

TEST_F(DialogPositionsTest, DefaultsCentreTheWindowWithItsCheckBoxArea) {
    // With no file, the default 745 by 468 window is centred above a 34-pixel check box area: left
    // (1024-745)/2 = 139 and top (738-468-34)/2 = 118.
    const TDialogPosition position = LoadWindowPosition(ini_, kWorkArea, 34);
    EXPECT_EQ(position.Rect.right - position.Rect.left, 745);
    EXPECT_EQ(position.Rect.bottom - position.Rect.top, 468);
    EXPECT_EQ(position.Rect.left, (1024 - 745) / 2);
    EXPECT_EQ(position.Rect.top, (738 - 468 - 34) / 2);
    EXPECT_EQ(position.ShowCmd, static_cast<UINT>(SW_SHOWNORMAL));
    EXPECT_EQ(LoadColumnWidths(ini_, TDialogList::CallStack), (std::vector<int>{89, 92, 126, 126, 200, 61}));
    EXPECT_EQ(LoadColumnWidths(ini_, TDialogList::Modules), (std::vector<int>{80, 96, 175, 50, 54, 80, 712}));
    EXPECT_EQ(LoadColumnWidths(ini_, TDialogList::Processes),
              (std::vector<int>{48, 134, 232, 56, 57, 47, 52, 330}));
    EXPECT_EQ(LoadUserEmail(ini_), "");
}

TEST_F(DialogPositionsTest, SavedValuesComeBackOnTheNextRun) {
    SaveWindowPosition(ini_, {{10, 20, 610, 420}, SW_SHOWNORMAL});
    SaveColumnWidths(ini_, TDialogList::Modules, {1, 2, 3, 4, 5, 6, 7});
    SaveUserEmail(ini_, "me@home.org");

    const TDialogPosition position = LoadWindowPosition(ini_, kWorkArea, 34);
    EXPECT_EQ(position.Rect.left, 10);
    EXPECT_EQ(position.Rect.top, 20);
    EXPECT_EQ(position.Rect.right, 610);
    EXPECT_EQ(position.Rect.bottom, 420);
    EXPECT_EQ(LoadColumnWidths(ini_, TDialogList::Modules), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(LoadUserEmail(ini_), "me@home.org");

    // The Modified column lives under ColMod6, the Path under ColMod5.
    const std::string file = testing_support::ReadWholeFile(folder_.path() + L"\\Ravelin.ini");
    // The raw text is checked because a swap that saving and loading undo together would not show
    // through LoadColumnWidths.
    EXPECT_NE(file.find("ColMod5=7"), std::string::npos) << file;
    EXPECT_NE(file.find("ColMod6=6"), std::string::npos) << file;
}

TEST_F(DialogPositionsTest, MaximisedCloseKeepsTheNormalRectangle) {
    SaveWindowPosition(ini_, {{10, 20, 610, 420}, SW_SHOWNORMAL});
    // A maximised save keeps the earlier normal rectangle and changes only ShowCmd.
    SaveWindowPosition(ini_, {{0, 0, 1024, 738}, SW_SHOWMAXIMIZED});
    const TDialogPosition position = LoadWindowPosition(ini_, kWorkArea, 0);
    EXPECT_EQ(position.Rect.left, 10);
    EXPECT_EQ(position.Rect.right, 610);
    EXPECT_EQ(position.ShowCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
}

TEST_F(DialogPositionsTest, DamagedOrOutsideValuesGiveTheDefaults) {
    const struct {
        const char* name;
        const char* contents;
        RECT expected;
    } cases[] = {
        {"not numbers", "[Coordinates]\r\nWidth=wide\r\nHeight=12x\r\nLeft=\r\nTop=--\r\n",
         {139, 135, 884, 603}},
        {"partly off the work area (a monitor removed)",
         "[Coordinates]\r\nWidth=600\r\nHeight=400\r\nLeft=900\r\nTop=100\r\n", {212, 169, 812, 569}},
        {"negative size", "[Coordinates]\r\nWidth=-5\r\nHeight=400\r\nLeft=0\r\nTop=0\r\n", {0, 0, 745, 400}},
        {"binary garbage", "\x01\x02[Coord\xff\r\nWidth=\x80\r\n", {139, 135, 884, 603}},
    };
    // With a check box area of 0, the default position is (139, 135). A 600 by 400 window at left
    // 900 would run past 1024, so it is recentred to (212, 169). A negative width alone falls back
    // to 745, while the height and origin are kept.
    for (const auto& c : cases) {
        testing_support::WriteWholeFile(folder_.path() + L"\\Ravelin.ini", c.contents);
        const TDialogPosition position = LoadWindowPosition(ini_, kWorkArea, 0);
        EXPECT_EQ(position.Rect.left, c.expected.left) << c.name;
        EXPECT_EQ(position.Rect.top, c.expected.top) << c.name;
        EXPECT_EQ(position.Rect.right, c.expected.right) << c.name;
        EXPECT_EQ(position.Rect.bottom, c.expected.bottom) << c.name;
    }
}

}  // namespace
}  // namespace crashreport
