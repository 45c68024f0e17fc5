/*
 * Drives the report list's item model inside a real window and checks it both through the list
 * view's own messages and through captured pixels. ListHost registers a window class once and
 * creates a visible top-level window whose creation parameter is the host itself. Inside it sits
 * an owner-drawn report list, and the host's window procedure forwards each WM_DRAWITEM to the
 * items under test. AddTwoThreads fills the model with headers, a nested header, data rows and a
 * blank row. The tests fold and unfold headers, compare visible rows with the model, and sample
 * painted pixels; the last one checks text height measurement on wrapped and multi-line text.
 */
#include "crashreport/dialogs/EListView.h"

#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "tests/crashreport/dialogs/DialogTestKit.h"
#include "tests/support/CommonControls.h"

#include <gtest/gtest.h>

namespace crashreport {
namespace {

using namespace testing;

// A top-level window holding one owner-drawn report list, its rows drawn by
// the items under test, on the test's own thread.
class ListHost {
public:
    // The class is registered once per process through the static lambda, and later hosts reuse
    // its atom. Column 0 is 160 pixels wide and the others 60, and the last argument is true only
    // for column 1.
    explicit ListHost(int columns) {
        static const ATOM atom = [] {
            WNDCLASSW type{};
            type.lpfnWndProc = Procedure;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"ListHostTest";
            type.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            return RegisterClassW(&type);
        }();
        // The window is visible so that painting and captures really happen. Passing this as the
        // creation parameter lets Procedure find the host from WM_NCCREATE on, before
        // CreateWindowExW returns.
        window_ = CreateWindowExW(0, MAKEINTATOM(atom), L"List host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 700,
                                  300, nullptr, nullptr, GetModuleHandleW(nullptr), this);
        // LVS_OWNERDRAWFIXED makes the list ask its parent to draw every row through WM_DRAWITEM,
        // which is how DrawItem of the items gets called.
        list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED, 0, 0, 680, 260, window_,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
        for (int column = 0; column < columns; ++column) {
            InsertListColumn(list_, column, column == 0 ? 160 : 60, "Column " + std::to_string(column), column == 1);
        }
        // The items are made only after all columns exist, and they keep this list as the control
        // they fill.
        items_ = std::make_unique<TListViewItems>(list_);
    }
    // The items are released before the window is destroyed; because Procedure checks items_, draw
    // messages sent during teardown no longer reach a destroyed model.
    ~ListHost() {
        items_.reset();
        DestroyWindow(window_);
    }

    TListViewItems& Items() { return *items_; }
    HWND List() const { return list_; }
    // The row count as the control sees it, which drops folded rows, whereas Items().Count() keeps
    // every added item.
    int Rows() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }
    // Reads the column 0 text of a row into a 128-character buffer; the control cuts off longer
    // text.
    std::wstring RowText(int row) const {
        wchar_t text[128] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(list_, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
        return text;
    }
    RECT RowRect(int row) const {
        RECT rect{};
        // LVM_GETITEMRECT takes the kind of rectangle wanted in rect.left; LVIR_BOUNDS asks for
        // the whole row.
        rect.left = LVIR_BOUNDS;
        SendMessageW(list_, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
        return rect;
    }
    person::Picture Painted() {
        // Invalidates and repaints synchronously, children included, so every WM_DRAWITEM has been
        // handled before the list's client area is captured.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return person::CaptureClient(list_);
    }

private:
    // The host pointer is stored at WM_NCCREATE; messages that arrive before it find no user data
    // and go straight to DefWindowProcW.
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        }
        auto* host = reinterpret_cast<ListHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Drawing is forwarded only while both the host and its items exist, and returning TRUE
        // tells the list that the item was drawn.
        if (message == WM_DRAWITEM && host && host->items_) {
            host->items_->DrawItem(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    std::unique_ptr<TListViewItems> items_;
};

// Two thread groups as the call stack shows them: the exception thread with
// a nested calling thread, a blank row, then a running thread.
void AddTwoThreads(TListViewItems& items) {
    // Rows 0, 3 and 6 are headers, passing true and a caption. Header 3, given hkIndented, opens
    // the nested group that row 4 belongs to. Row 5 has two spaces in column 0 and is the blank
    // row that closes the exception thread's group.
    items.Add({"", ""}, liNone, hkMaroon, true, "Exception Thread");
    items.Add({"00401000", "app.exe"}, liProgram, 0, false);
    items.Add({"00401100", "app.exe"}, liSource, 0, false);
    items.Add({"", ""}, liNone, hkIndented, true, "Calling Thread");
    items.Add({"77001000", "kernel32.dll"}, liDll, 0, false);
    items.Add({"  ", ""}, liNone, 0, false);
    items.Add({"", ""}, liNone, hkNavy, true, "Running Thread");
    items.Add({"00402000", "app.exe"}, liNone, 0, false);
}

// The program carries the installer's manifest, so that the dialogs are
// tested with the common controls the installer gets.
TEST(ListViewItemsTest, TheListsAreCommonControls6) {
    // GetModuleHandleW only finds a module that is already loaded, so this also checks that
    // comctl32 was loaded by the program.
    const HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(testing_support::IsCommonControls6(controls));
}

TEST(ListViewItemsTest, RowsGroupsAndIndents) {
    ListHost host(2);
    TListViewItems& items = host.Items();
    AddTwoThreads(items);
    ASSERT_EQ(items.Count(), 8u);
    EXPECT_EQ(host.Rows(), 8);
    EXPECT_EQ(items.ColumnCount(), 2);
    // The glyph clicks in the next test add IndentWidth to reach the nested header's glyph, so the
    // indent must be wide enough to move past it.
    EXPECT_GE(items.IndentWidth(), 14);
    // Rows of the nested group start with the indent; the rest do not.
    EXPECT_EQ(items[1].Indented, 0);
    EXPECT_EQ(items[4].Indented, 1);
    // Something may be stored in front of the address on an indented row, so only the last eight
    // characters are compared.
    EXPECT_EQ(items[4].Values[0].substr(items[4].Values[0].size() - 8), "77001000");
    EXPECT_TRUE(items[5].IsBlank);
    EXPECT_EQ(items[5].Indented, 0);
    EXPECT_EQ(items[6].Previous, nullptr);  // a blank row ends the chain
    EXPECT_EQ(items[4].Previous, &items[3]);
    // ItemOfRow maps a visible row number to its item and gives nullptr past the end: with 8 rows,
    // row 8 is out of range.
    EXPECT_EQ(host.Items().ItemOfRow(7), &items[7]);
    EXPECT_EQ(host.Items().ItemOfRow(8), nullptr);
}

TEST(ListViewItemsTest, HeadersFoldAndUnfoldTheirGroupOnly) {
    ListHost host(2);
    TListViewItems& items = host.Items();
    AddTwoThreads(items);
    const RECT header = host.RowRect(0);
    // A point 7 pixels in from the row's top-left corner lands on the header's fold glyph; the
    // point 40 pixels in, used next, lies beside it.
    const POINT glyph{header.left + 7, header.top + 7};

    // A click beside the glyph changes nothing when the glyph is asked for.
    items.ToggleGroup(0, {header.left + 40, header.top + 7}, true);
    EXPECT_EQ(host.Rows(), 8);
    // Data rows do not fold.
    const RECT data = host.RowRect(1);
    items.ToggleGroup(1, {data.left + 7, data.top + 7}, false);
    EXPECT_EQ(host.Rows(), 8);

    // Folding the exception thread hides up to the blank row, nested group
    // included; the running thread stays.
    items.ToggleGroup(0, glyph, true);
    EXPECT_FALSE(items[0].Expanded);
    // Rows 1 to 4 fold into header 0, leaving header 0, blank row 5, header 6 and row 7: 8 - 4 = 4
    // visible rows.
    ASSERT_EQ(host.Rows(), 4);
    EXPECT_TRUE(items[5].Visible);
    EXPECT_EQ(host.Items().ItemOfRow(1), &items[5]);
    EXPECT_EQ(host.Items().ItemOfRow(2), &items[6]);

    items.ToggleGroup(0, glyph, true);
    ASSERT_EQ(host.Rows(), 8);
    // Unfolded again, visible rows and items line up one to one.
    for (int row = 0; row < 8; ++row) EXPECT_EQ(host.Items().ItemOfRow(row), &items[static_cast<size_t>(row)]);

    // A folded nested group stays folded when its parent opens again.
    const RECT nested = host.RowRect(3);
    // Header 3 is indented, so its glyph sits IndentWidth further right; folding it hides only row
    // 4, which leaves 7 rows.
    items.ToggleGroup(3, {nested.left + items.IndentWidth() + 7, nested.top + 7}, true);
    EXPECT_EQ(host.Rows(), 7);
    // Folding row 0 hides rows 1 to 4 as before, giving 4 rows. Unfolding it brings back rows 1 to
    // 3 but keeps row 4 hidden, giving 7 rows with item 5 at row 4.
    items.ToggleGroup(0, glyph, true);
    EXPECT_EQ(host.Rows(), 4);
    items.ToggleGroup(0, glyph, true);
    EXPECT_EQ(host.Rows(), 7);
    EXPECT_EQ(host.Items().ItemOfRow(3), &items[3]);
    EXPECT_EQ(host.Items().ItemOfRow(4), &items[5]);
}

TEST(ListViewItemsTest, DrawsHeadersRowLinesAndImages) {
    ListHost host(2);
    AddTwoThreads(host.Items());
    const person::Picture picture = host.Painted();
    const RECT header = host.RowRect(0);
    const RECT data = host.RowRect(1);
    const RECT blank = host.RowRect(5);
    // Samples are taken at the header's vertical middle and on the last pixel line of a data row
    // and of the blank row, each 4 pixels left of the row's right edge.
    const int middle = (header.top + header.bottom) / 2;
    // Right of the texts, inside the columns.
    const int x = header.right - 4;
    EXPECT_EQ(picture.At(x, middle), 0x7BA4E0u) << "header band";
    EXPECT_EQ(picture.At(x, data.bottom - 1), 0xCECBC2u) << "row line";
    EXPECT_EQ(picture.At(x, blank.bottom - 1), 0xFFFFFFu) << "no line under a blank row";
    // The program image is drawn before column 0, its key colour left out.
    bool imageInk = false;
    // Scans 16 pixels across the middle of the data row where the image sits. At least one pixel
    // must differ from both white and the key colour, and none may be the key colour.
    for (int x = data.left + 2; x < data.left + 18; ++x) {
        const uint32_t pixel = picture.At(x, (data.top + data.bottom) / 2);
        if (pixel != 0xFFFFFFu && pixel != 0xFF00FFu) imageInk = true;
        EXPECT_NE(pixel, 0xFF00FFu) << "key colour at " << x;
    }
    EXPECT_TRUE(imageInk);
    SaveScreenshot(host.List(), "tree-list");
}

TEST(ListViewItemsTest, MoreColumnsThanOnceFittedAreServed) {
    // Twenty values go into one row; ColumnCount and the list must agree, and Painted() runs the
    // draw code over all twenty columns.
    ListHost host(20);
    std::vector<std::string> values;
    for (int column = 0; column < 20; ++column) values.push_back("v" + std::to_string(column));
    host.Items().Add(values, liDll, 0, false);
    EXPECT_EQ(host.Items().ColumnCount(), 20);
    EXPECT_EQ(host.Rows(), 1);
    host.Painted();
}

TEST(DialogGeometryTest, WrappedLinesCountAsSeveral) {
    HWND window = GetDesktopWindow();
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // One line's height, using a width wide enough for a single W; every expected height is a
    // whole number of these.
    const int lineHeight = MeasureTextHeight(window, font, "W", 1000);
    const std::string line(40, 'W');
    const int lineWidth = MeasureTextWidth(window, font, line);
    ASSERT_GT(lineWidth, 10);
    const struct {
        const char* name;
        std::string text;
        int width;
        int lines;
    } cases[] = {
        {"fits", line, lineWidth, 1},
        {"one pixel short", line, lineWidth - 1, 2},
        {"two and a half widths", line, lineWidth * 2 / 5, 3},
        {"empty lines count", "a\r\n\r\nb", 1000, 3},
        {"lone line feeds", "a\nb", 1000, 2},
        {"nothing at all", "", 1000, 1},
    };
    // Exactly the line's width holds it on one line, and one pixel less wraps it onto two. At 2/5
    // of the width about 16 of the 40 W fit per line, so 3 lines are needed. The empty line
    // between CR LF pairs counts, a lone LF breaks a line, and empty text still counts as one
    // line.
    for (const auto& c : cases) {
        EXPECT_EQ(MeasureTextHeight(window, font, c.text, c.width), c.lines * lineHeight) << c.name;
    }
}

}  // namespace
}  // namespace crashreport
