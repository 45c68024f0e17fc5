#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

// A report-style list view with owner-drawn fixed rows turned into a
// two-level tree list: header rows that open and close with a plus/minus
// glyph, data rows with a module-kind image, blank separator rows that end
// every group, coloured selection and focus frames and per-column alignment.
// The list view holds rows only for what is visible; TListViewItems holds
// every item, and each list-view row's item data points at its item. Texts
// are 8-bit text in code page 936.
namespace crashreport {

enum TListImage : int {
    liNone = -1,
    liDll = 0,      // "RV_DLL"
    liPackage = 1,  // "RV_BPL"
    liProgram = 2,  // "RV_VCL"
    liSource = 3,   // "RV_PAS"
};

// Colour of a header: 0 grey and shifted right by the indent, 1 navy, 2
// grey, 3 maroon.
enum TListHeaderKind : int { hkIndented = 0, hkNavy = 1, hkGrey = 2, hkMaroon = 3 };

struct TListViewItem {
    std::vector<std::string> Values;  // column 0 first
    int ImageIndex = liNone;
    // 1 when the row belongs to a nested group (column 0 starts with the
    // indent blanks).
    int Indented = 0;
    int Kind = hkGrey;
    bool IsHeader = false;
    bool Expanded = true;
    bool IsBlank = false;  // a data row with nothing but blanks: a separator
    bool Visible = true;   // it has a list-view row
    std::string Caption;   // a header's text
    const TListViewItem* Previous = nullptr;  // last non-blank item before it
};

class TListViewItems {
public:
    // The list view's columns must be inserted before the first Add.
    explicit TListViewItems(HWND listView);
    ~TListViewItems();
    TListViewItems(const TListViewItems&) = delete;
    TListViewItems& operator=(const TListViewItems&) = delete;

    // Appends an item and its row. A header passes empty values.
    void Add(std::vector<std::string> values, int imageIndex, int kind, bool isHeader, std::string caption = {});
    // The row of `item` at `rowIndex`, or at the end for -1.
    void InsertRow(const TListViewItem& item, int rowIndex);
    // Opens or closes the header at `rowIndex` after a click at `point` (the
    // list view's client coordinates); with `checkGlyph` only a click on the
    // glyph counts. Data rows do not react.
    void ToggleGroup(int rowIndex, POINT point, bool checkGlyph);
    // The owner-draw handler for every WM_DRAWITEM of the list.
    void DrawItem(const DRAWITEMSTRUCT& draw);
    void Clear();

    size_t Count() const { return items_.size(); }
    const TListViewItem& operator[](size_t index) const { return *items_.at(index); }
    // The item of a list-view row; nullptr for a row that does not exist.
    const TListViewItem* ItemOfRow(int rowIndex) const;
    int ColumnCount() const { return static_cast<int>(columnAlign_.size()); }
    int IndentWidth() const { return indentWidth_; }

private:
    void PrepareColumns();
    void DrawDataRow(HDC dc, const TListViewItem& item, RECT row, int indent);
    void DrawHeaderRow(HDC dc, const TListViewItem& item, RECT row);

    HWND listView_;
    std::vector<std::unique_ptr<TListViewItem>> items_;
    const TListViewItem* lastItem_ = nullptr;
    int headerDepth_ = 0;
    framework::UniqueGdiObject selectedBrush_, normalBrush_, focusBrush_, focusInactiveBrush_, headerBrush_,
        rowLineBrush_;
    framework::UniqueGdiObject boldFont_;
    std::string indentText_;
    int indentWidth_ = 0;
    framework::UniqueGdiObject plus_, minus_;
    std::vector<framework::UniqueGdiObject> images_;
    HIMAGELIST imageList_ = nullptr;
    // Draw-text alignment per column (DT_LEFT, DT_CENTER, DT_RIGHT); as many
    // as the list has columns.
    std::vector<UINT> columnAlign_;
    bool columnsPrepared_ = false;
};

}  // namespace crashreport
