/*
 * Keeps every item of a grouped, owner-drawn list view and mirrors only the visible items as rows.
 * Add records an item, decides whether it is a blank separator and whether it sits in a nested
 * group, takes ownership of it and appends its row. Each row's item data is the item's address,
 * which ItemOfRow reads back for drawing and for clicks. ToggleGroup inserts or deletes the rows
 * that follow a header, up to the next separator. PrepareColumns runs once, on the first Add, so
 * the columns must exist before then; Clear removes the rows before the items they point at.
 */
#include "crashreport/dialogs/EListView.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/ETransparentBitmap.h"
#include "framework/CodePage.h"

#include <algorithm>

namespace crashreport {
namespace {

constexpr int kImageSize = 16;
constexpr int kGlyphSize = 13;
constexpr int kMinimumIndent = 14;
constexpr UINT kCellFormat = DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER;
// Same order as TListImage: images_ and the image list receive them in this order, so liDll is 0
// and liSource is 3.
constexpr const wchar_t* kImageNames[] = {L"RV_DLL", L"RV_BPL", L"RV_VCL", L"RV_PAS"};

framework::UniqueGdiObject Brush(COLORREF colour) { return framework::UniqueGdiObject(CreateSolidBrush(colour)); }
HBRUSH AsBrush(const framework::UniqueGdiObject& brush) { return static_cast<HBRUSH>(brush.get()); }

HFONT ListFont(HWND listView) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(listView, WM_GETFONT, 0, 0));
    // WM_GETFONT gives null while the control uses the system font; the stock GUI font then takes
    // its place for measuring and for the bold copy.
    return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void DrawCell(HDC dc, std::string_view text, RECT box, UINT align) {
    // Item texts are code page 936 bytes, widened here for DrawTextW; the cell format puts an
    // ellipsis where the text does not fit.
    const std::wstring wide = framework::Cp936ToWide(text);
    DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &box, align | kCellFormat);
}

UINT AlignOfFormat(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return DT_RIGHT;
    case LVCFMT_CENTER: return DT_CENTER;
    default: return DT_LEFT;
    }
}

}  // namespace

TListViewItems::TListViewItems(HWND listView)
    : listView_(listView),
      selectedBrush_(Brush(RGB(204, 218, 241))),
      normalBrush_(Brush(RGB(255, 255, 255))),
      focusBrush_(Brush(RGB(49, 106, 197))),
      focusInactiveBrush_(Brush(RGB(152, 181, 226))),
      headerBrush_(Brush(RGB(123, 164, 224))),
      rowLineBrush_(Brush(RGB(206, 203, 194))),
      plus_(LoadDialogBitmap(L"RV_PLUS")),
      minus_(LoadDialogBitmap(L"RV_MINUS")) {
    // The bitmaps also stay in images_, because DrawDataRow paints from them directly rather than
    // through the image list.
    imageList_ = ImageList_Create(kImageSize, kImageSize, ILC_COLORDDB, 4, 4);
    for (const wchar_t* name : kImageNames) {
        images_.push_back(LoadDialogBitmap(name));
        ImageList_Add(imageList_, static_cast<HBITMAP>(images_.back().get()), nullptr);
    }
    SendMessageW(listView_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(imageList_));
}

TListViewItems::~TListViewItems() {
    // A list view that outlives the items must not draw rows pointing at
    // them, nor destroy an image list it still holds.
    if (IsWindow(listView_)) {
        SendMessageW(listView_, LVM_DELETEALLITEMS, 0, 0);
        SendMessageW(listView_, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    }
    ImageList_Destroy(imageList_);
}

void TListViewItems::PrepareColumns() {
    HWND header = reinterpret_cast<HWND>(SendMessageW(listView_, LVM_GETHEADER, 0, 0));
    // A failed HDM_GETITEMCOUNT returns -1, which max turns into zero columns. Each column starts
    // left-aligned and stays that way if LVM_GETCOLUMNW fails.
    const int count = std::max(0, static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)));
    columnAlign_.assign(static_cast<size_t>(count), DT_LEFT);
    for (int column = 0; column < count; ++column) {
        LVCOLUMNW info{};
        info.mask = LVCF_FMT;
        if (SendMessageW(listView_, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info))) {
            columnAlign_[static_cast<size_t>(column)] = AlignOfFormat(info.fmt);
        }
    }

    HFONT font = ListFont(listView_);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    // Adds blanks in the list's font until the run is at least kMinimumIndent wide, up to 64
    // characters. With 4-pixel blanks, four of them give 16, so indentText_ holds four blanks and
    // indentWidth_ is 16. The loop only appends, which works because columnsPrepared_ limits it to
    // one run.
    do {
        indentText_ += ' ';
        GetTextExtentPoint32A(dc, indentText_.c_str(), static_cast<int>(indentText_.size()), &extent);
    } while (extent.cx < kMinimumIndent && indentText_.size() < 64);
    indentWidth_ = extent.cx;
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);

    LOGFONTW bold{};
    GetObjectW(font, sizeof(bold), &bold);
    bold.lfWeight = FW_BOLD;
    boldFont_.reset(CreateFontIndirectW(&bold));
    columnsPrepared_ = true;
}

void TListViewItems::Add(std::vector<std::string> values, int imageIndex, int kind, bool isHeader,
                         std::string caption) {
    if (!columnsPrepared_) PrepareColumns();
    auto item = std::make_unique<TListViewItem>();
    item->Values = std::move(values);
    item->ImageIndex = imageIndex;
    item->IsHeader = isHeader;
    item->Kind = kind;
    item->Caption = std::move(caption);
    // A data item whose values are all blank after trimming, or that has no values at all, is a
    // separator; a header never is.
    item->IsBlank = !isHeader && std::all_of(item->Values.begin(), item->Values.end(),
                                             [](const std::string& value) { return Trim(value).empty(); });
    // headerDepth_ counts the headers since the last separator. A non-blank data item added at a
    // depth of 2 or more gets the indent blanks before its first value: for header, header, data,
    // the depth is 2 at the data item, so it is indented.
    if (isHeader) ++headerDepth_;
    if (item->IsBlank) headerDepth_ = 0;
    if (!item->IsBlank && headerDepth_ > 1 && !item->Values.empty()) {
        item->Values[0] = indentText_ + item->Values[0];
        item->Indented = 1;
    }
    // After a separator lastItem_ is null, so the first item of each group has no Previous;
    // ToggleGroup uses this to place the glyph.
    item->Previous = lastItem_;
    lastItem_ = item->IsBlank ? nullptr : item.get();
    // unique_ptr ownership keeps the address stored in the row valid while the vector grows.
    items_.push_back(std::move(item));
    InsertRow(*items_.back(), -1);
}

void TListViewItems::InsertRow(const TListViewItem& item, int rowIndex) {
    if (item.Values.empty()) return;
    if (rowIndex == -1) rowIndex = static_cast<int>(SendMessageW(listView_, LVM_GETITEMCOUNT, 0, 0));
    std::wstring text = framework::Cp936ToWide(item.Values[0]);
    LVITEMW row{};
    row.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    row.iItem = rowIndex;
    row.pszText = text.data();
    row.iImage = item.ImageIndex;
    row.lParam = reinterpret_cast<LPARAM>(&item);
    // Sub-item texts go to the index the control reports for the new row, which is not necessarily
    // the requested one.
    const int inserted = static_cast<int>(SendMessageW(listView_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row)));
    for (size_t column = 1; column < item.Values.size(); ++column) {
        text = framework::Cp936ToWide(item.Values[column]);
        LVITEMW cell{};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = text.data();
        SendMessageW(listView_, LVM_SETITEMTEXTW, inserted, reinterpret_cast<LPARAM>(&cell));
    }
}

const TListViewItem* TListViewItems::ItemOfRow(int rowIndex) const {
    LVITEMW row{};
    row.mask = LVIF_PARAM;
    row.iItem = rowIndex;
    if (rowIndex < 0 || !SendMessageW(listView_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&row))) return nullptr;
    return reinterpret_cast<const TListViewItem*>(row.lParam);
}

void TListViewItems::ToggleGroup(int rowIndex, POINT point, bool checkGlyph) {
    const TListViewItem* found = ItemOfRow(rowIndex);
    if (!found || !found->IsHeader) return;
    // ItemOfRow returns a const pointer. Finding its owner in items_ gives a mutable header and
    // also the position where its group starts.
    const auto position = std::find_if(items_.begin(), items_.end(), [&](const auto& item) { return item.get() == found; });
    if (position == items_.end()) return;
    TListViewItem& header = **position;

    if (checkGlyph) {
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(listView_, LVM_GETITEMRECT, rowIndex, reinterpret_cast<LPARAM>(&bounds));
        const int x = point.x - bounds.left;
        const int y = point.y - bounds.top;
        const int offset = header.Previous ? indentWidth_ : 0;
        // LVM_GETITEMRECT reads which rectangle to return from left. A click counts only in a
        // 10-pixel square 2 pixels in from the row's corner, shifted by the indent when the header
        // has a Previous item: with indentWidth_ 16, x must be 18 to 28 and y 2 to 12.
        if (x < offset + 2 || x > offset + 12 || y < 2 || y > 12) return;
    }

    header.Expanded = !header.Expanded;
    SendMessageW(listView_, WM_SETREDRAW, FALSE, 0);
    int row = rowIndex + 1;
    // A group runs to the next separator. Expanding inserts items at consecutive rows below the
    // header and stops after a closed nested header, so that header's items stay hidden.
    // Collapsing deletes at the same index each time, because the rows below move up, and skips
    // items that had no row.
    for (auto next = position + 1; next != items_.end() && !(*next)->IsBlank; ++next) {
        TListViewItem& item = **next;
        const bool hadRow = item.Visible;
        item.Visible = header.Expanded;
        if (item.Visible) {
            InsertRow(item, row++);
            if (item.IsHeader && !item.Expanded) break;
        } else if (hadRow) {
            SendMessageW(listView_, LVM_DELETEITEM, row, 0);
        }
    }
    SendMessageW(listView_, WM_SETREDRAW, TRUE, 0);
    // The header's row is redrawn so its glyph switches between plus and minus.
    SendMessageW(listView_, LVM_REDRAWITEMS, rowIndex, rowIndex);
}

void TListViewItems::DrawItem(const DRAWITEMSTRUCT& draw) {
    const TListViewItem* item = ItemOfRow(static_cast<int>(draw.itemID));
    if (!item) return;
    HDC dc = draw.hDC;
    // RestoreDC undoes the text colour, the background mode and the bold font that DrawHeaderRow
    // selects without putting back.
    const int savedDc = SaveDC(dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const int indent = indentWidth_ * item->Indented;
    const bool selected = (draw.itemState & ODS_SELECTED) != 0;

    RECT background = draw.rcItem;
    background.left += indent + 2;
    FillRect(dc, &background, AsBrush(selected ? selectedBrush_ : normalBrush_));
    if (item->IsHeader) {
        DrawHeaderRow(dc, *item, draw.rcItem);
    } else {
        DrawDataRow(dc, *item, draw.rcItem, indent);
        if (draw.itemState & ODS_FOCUS) {
            // The focus frame is dark only when the row is selected and the list has keyboard
            // focus; header rows get no frame.
            const bool active = selected && GetFocus() == listView_;
            FrameRect(dc, &background, AsBrush(active ? focusBrush_ : focusInactiveBrush_));
        }
    }
    RestoreDC(dc, savedDc);
}

void TListViewItems::DrawDataRow(HDC dc, const TListViewItem& item, RECT row, int indent) {
    if (item.ImageIndex >= 0 && item.ImageIndex < static_cast<int>(images_.size())) {
        DrawTransparentBitmap(dc, static_cast<HBITMAP>(images_[static_cast<size_t>(item.ImageIndex)].get()),
                              row.left + 2 + indent, row.top, kImageSize, kImageSize);
    }
    if (!item.IsBlank) {
        const RECT line{row.left + indent + 2, row.bottom - 1, row.right, row.bottom};
        FillRect(dc, &line, AsBrush(rowLineBrush_));
    }
    int x = row.left;
    // x adds up the column widths. Column 0's text starts past the image and the other columns 6
    // pixels in: with row.left 0 and widths 100 and 80, the boxes run from 20 to 98 and from 106
    // to 174. Values beyond the known columns are not drawn.
    for (size_t column = 0; column < item.Values.size() && column < columnAlign_.size(); ++column) {
        const bool first = column == 0;
        RECT box{x + 4 + (first ? kImageSize : 2), row.top, 0, row.bottom};
        x += static_cast<int>(SendMessageW(listView_, LVM_GETCOLUMNWIDTH, column, 0));
        box.right = x - (first ? 2 : 6);
        DrawCell(dc, item.Values[column], box, columnAlign_[column]);
    }
}

void TListViewItems::DrawHeaderRow(HDC dc, const TListViewItem& item, RECT row) {
    // Every kind except navy and maroon draws grey text, hkIndented included.
    switch (item.Kind) {
    case hkNavy: SetTextColor(dc, RGB(0, 0, 128)); break;
    case hkMaroon: SetTextColor(dc, RGB(128, 0, 0)); break;
    default: SetTextColor(dc, RGB(96, 96, 96)); break;
    }
    if (item.Kind == hkIndented) row.left += indentWidth_;
    const RECT band{row.left + 2, row.top, row.right, row.bottom - 2};
    FillRect(dc, &band, AsBrush(headerBrush_));
    SelectObject(dc, boldFont_.get());
    // The caption starts at 15, to the right of the 13-pixel glyph drawn at 1; the glyph shows
    // minus while the group is open.
    DrawCell(dc, item.Caption, {row.left + 15, row.top - 1, row.right, row.bottom}, DT_LEFT);
    DrawTransparentBitmap(dc, static_cast<HBITMAP>((item.Expanded ? minus_ : plus_).get()), row.left + 1, row.top + 1,
                          kGlyphSize, kGlyphSize);
}

void TListViewItems::Clear() {
    // Rows are deleted first because their item data points into items_. The column alignment, the
    // indent and the bold font are kept for the next Add.
    SendMessageW(listView_, LVM_DELETEALLITEMS, 0, 0);
    items_.clear();
    lastItem_ = nullptr;
    headerDepth_ = 0;
}

}  // namespace crashreport
