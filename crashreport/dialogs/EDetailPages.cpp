/*
 * Builds one tab page of the detailed dialog as a modeless child of the tab control. The page kind
 * picks the template and title. General, Assembler and CPU pages stream RTF into a rich edit; the
 * others fill an owner-drawn list through TListViewItems. List pages load their column widths from
 * the ini file when filled and save them on WM_DESTROY. On the Call Stack page, clicks toggle
 * thread groups, and activating a row with a line number sends a go-to-source request. Create must
 * come before Fit, and the session must outlive the page.
 */
#include "crashreport/dialogs/EDetailPages.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EListTexts.h"
#include "crashreport/core/ERTFText.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/dialogs/ECallStackRows.h"
#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogPositions.h"
#include "crashreport/dialogs/EGoToSource.h"
#include "crashreport/manager/ERichEdit.h"

namespace crashreport {
namespace {

// Holds the resource template name and the message text id of a page's title.
struct TPageTraits {
    const wchar_t* Template;
    uint8_t Header;
};

TPageTraits TraitsOf(TDetailPageKind kind) {
    switch (kind) {
    case TDetailPageKind::General: return {L"RV_TAB_GENERAL", txDialogGeneralHeader};
    case TDetailPageKind::CallStack: return {L"RV_TAB_CALLSTACK", txDialogCallStackHeader};
    case TDetailPageKind::Modules: return {L"RV_TAB_MODULESLIST", txDialogModulesHeader};
    case TDetailPageKind::Processes: return {L"RV_TAB_PROCESSESLIST", txDialogProcessesHeader};
    case TDetailPageKind::Assembler: return {L"RV_TAB_ASSEMBLER", txDialogAssemblerHeader};
    case TDetailPageKind::CPU: return {L"RV_TAB_CPU", txDialogCPUHeader};
    }
    // This is reached only for a kind outside the listed cases.
    return {L"RV_TAB_GENERAL", txDialogGeneralHeader};
}

struct TColumn {
    uint8_t Caption;
    bool RightAligned;
};
// The order must match CallStackRows' cells. The Line column is right-aligned.
constexpr TColumn kCallStackColumnTexts[] = {{txCallStackAddress, false}, {txCallStackModule, false},
                                             {txCallStackUnit, false},    {txCallStackClass, false},
                                             {txCallStackProcedure, false}, {txCallStackLine, true}};
constexpr TColumn kModulesColumnTexts[] = {{txModulesHandle, false},  {txModulesName, false},
                                           {txModulesDescription, false}, {txModulesVersion, true},
                                           {txModulesSize, true},     {txModulesModified, false},
                                           {txModulesPath, false}};
constexpr TColumn kProcessesColumnTexts[] = {{txProcessesID, false},      {txProcessesName, false},
                                             {txProcessesDescription, false}, {txProcessesVersion, true},
                                             {txProcessesMemory, true},   {txProcessesPriority, true},
                                             {txProcessesThreads, true},  {txProcessesPath, false}};

// Every kind other than Modules and Processes maps to the call stack list. Only list pages reach
// this.
TDialogList ListOf(TDetailPageKind kind) {
    switch (kind) {
    case TDetailPageKind::Modules: return TDialogList::Modules;
    case TDetailPageKind::Processes: return TDialogList::Processes;
    default: return TDialogList::CallStack;
    }
}

std::span<const TColumn> ColumnsOf(TDetailPageKind kind) {
    switch (kind) {
    case TDetailPageKind::Modules: return kModulesColumnTexts;
    case TDetailPageKind::Processes: return kProcessesColumnTexts;
    default: return kCallStackColumnTexts;
    }
}

TRTFFont RTFFontOf(HFONT font, HWND window) {
    LOGFONTA logical{};
    GetObjectA(font, sizeof(logical), &logical);
    HDC dc = GetDC(window);
    const int pixelsPerInch = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    // lfHeight may be negative (character height) or positive, so its magnitude is used. For
    // example, -13 at 96 pixels per inch gives MulDiv(13, 72, 96) = 10 points.
    const int points = MulDiv(logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight, 72, pixelsPerInch);
    // A result of 0 points, as from a zeroed LOGFONT, falls back to 8.
    return {logical.lfCharSet, logical.lfFaceName, points > 0 ? points : 8};
}

// The CPU section in the page's font without colours of its own.
std::string PlainTextToRTF(std::string_view text, const TRTFFont& font) {
    // RTF sizes are half-points, so a 10-point font gives "\fs20".
    return RTFHeader(font) + "\\f0\\fs" + std::to_string(font.pointSize * 2) + "\r\n" + TextToRTF(text) + "}";
}

// What the threads list knows of an entry's thread.
TThreadHeaderFacts ThreadFacts(const TDetailedDialogData& data, DWORD threadID) {
    TThreadHeaderFacts facts;
    facts.IsMainThread = threadID == data.MainThreadID;
    // An ExceptionThreadID of 0 makes every thread count as the exception thread.
    facts.IsExceptionThread = data.ExceptionThreadID == 0 || threadID == data.ExceptionThreadID;
    if (!data.Threads) return facts;
    {
        // The lock covers only the list lookup and the class name copy. It is released before the
        // priority is queried.
        const TThreadsListRead lock(*data.Threads);
        const int index = data.Threads->IndexOfThreadID(threadID);
        if (index < 0) return facts;
        facts.ClassName = data.Threads->GetItem(index)->ClassName;
    }
    if (const std::optional<int> priority = OwnThreadPriority(threadID)) facts.Priority = std::to_string(*priority);
    return facts;
}

}  // namespace

TDetailPage::TDetailPage(TCrashDialogSession& session, TDetailPageKind kind, const TDialogFonts& fonts,
                         HBRUSH background)
    : TCrashDialog(session.Options), session_(session), kind_(kind), dialogFonts_(fonts), background_(background) {}

TDetailPage::~TDetailPage() {
    // window_ is already null once WM_NCDESTROY has arrived, so a destroyed window is not
    // destroyed again.
    if (window_) DestroyWindow(window_);
}

// The tab control is the owner, so the page sits inside it. Fails when the template is missing.
bool TDetailPage::Create(HWND tabControl) { return CreateModeless(TraitsOf(kind_).Template, tabControl) != nullptr; }

void TDetailPage::Fit(HWND tabControl) {
    if (!window_) return;
    RECT area{};
    GetClientRect(tabControl, &area);
    // TCM_ADJUSTRECT with FALSE shrinks the tab control's client rectangle to its display area.
    SendMessageW(tabControl, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // The page extends 3 pixels left of the display area and 1 pixel above it.
    area.left -= 3;
    area.top -= 1;
    MoveWindow(window_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    // The content control starts 20 pixels down and is 8 pixels narrower and 24 shorter than the
    // page.
    MoveItem(dpContent, area.left + 3, 20, area.right - area.left - 8, area.bottom - area.top - 24);
}

INT_PTR TDetailPage::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialize();
        // Returning FALSE from WM_INITDIALOG keeps the dialog manager from setting the default
        // focus.
        return FALSE;
    case WM_DRAWITEM:
        // Text pages have no items_, so owner-draw requests for them are left unhandled.
        if (!items_) return FALSE;
        items_->DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        // Only notifications from the content list are handled, and only on list pages.
        if (items_ && header.idFrom == dpContent) OnListNotify(header);
        return FALSE;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        if (!background_) return FALSE;
        // A transparent text background lets the page's brush show behind static text.
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(background_);
    case WM_DESTROY:
        // Widths are saved here, while the list control still exists. Releasing items_ also keeps
        // later notifications from reaching it.
        if (items_) {
            SaveColumns();
            items_.reset();
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void TDetailPage::Initialize() {
    SetItemFont(dpTitle, dialogFonts_.Get(dialogFonts_.MessageFont));
    SetItemText(dpTitle, Text(TraitsOf(kind_).Header));
    switch (kind_) {
    case TDetailPageKind::General:
    case TDetailPageKind::Assembler:
    case TDetailPageKind::CPU: FillText(); break;
    default: FillList(); break;
    }
}

void TDetailPage::FillText() {
    HWND edit = GetDlgItem(window_, dpContent);
    HFONT font = dialogFonts_.Get(dialogFonts_.FixedFont);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The text pages always use a white background.
    SetRTFControlBkColor(edit, static_cast<int>(RGB(255, 255, 255)));
    const TRTFFont rtfFont = RTFFontOf(font, window_);
    const TDetailedDialogData& data = session_.Details;
    switch (kind_) {
    case TDetailPageKind::General:
        StreamRTFIntoControl(edit, GeneralTextToRTF(session_.Report.GeneralText, rtfFont));
        break;
    case TDetailPageKind::Assembler: StreamRTFIntoControl(edit, AssemblerTextToRTF(data.AssemblerText, rtfFont)); break;
    // The CPU page and any other text kind get the plain conversion.
    default: StreamRTFIntoControl(edit, PlainTextToRTF(data.CPUText, rtfFont)); break;
    }
}

void TDetailPage::FillList() {
    HWND list = GetDlgItem(window_, dpContent);
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFonts_.Get(dialogFonts_.ListFont)), FALSE);
    const std::span<const TColumn> columns = ColumnsOf(kind_);
    const std::vector<int> widths = LoadColumnWidths(session_.IniFile, ListOf(kind_));
    for (size_t column = 0; column < columns.size(); ++column) {
        // Columns without a stored width get 80.
        InsertListColumn(list, static_cast<int>(column), column < widths.size() ? widths[column] : 80,
                         Text(columns[column].Caption), columns[column].RightAligned);
    }
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    SendMessageW(list, LVM_SETTEXTCOLOR, 0, RGB(0, 0, 0));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, RGB(255, 255, 255));
    SendMessageW(list, LVM_SETBKCOLOR, 0, RGB(255, 255, 255));
    // Created before any rows are added. It also marks this page as a list page for the message
    // handlers.
    items_ = std::make_unique<TListViewItems>(list);
    // One repaint for all rows, not one per row and cell.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    switch (kind_) {
    case TDetailPageKind::Modules: AddModuleRows(); break;
    case TDetailPageKind::Processes: AddProcessRows(); break;
    default: AddCallStackRows(); break;
    }
    // Re-enabling redraw does not repaint by itself, so the list is invalidated.
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

void TDetailPage::AddCallStackRows() {
    const TDetailedDialogData& data = session_.Details;
    // With no call stack, the list keeps only its columns.
    if (!data.CallStack) return;
    auto header = [&](const TRavelinDebugInfo& entry) {
        // Thread facts are looked up once per group header, not once per row.
        return ThreadHeaderText(options_, entry, ThreadFacts(data, entry.ThreadID));
    };
    for (TCallStackRow& row : CallStackRows(*data.CallStack, CallStackKindsMask(options_), header)) {
        items_->Add(std::move(row.Values), row.ImageIndex, row.Kind, row.IsHeader, std::move(row.Caption));
    }
}

void TDetailPage::AddModuleRows() {
    const TRavelinModulesList* modules = session_.Details.Modules;
    if (!modules) return;
    for (size_t index = 0; index < modules->Count(); ++index) {
        const auto module = modules->GetItem(index);
        // The cells follow kModulesColumnTexts' order: handle, name, description, version, size,
        // modified, path.
        items_->Add({Hex8(reinterpret_cast<uintptr_t>(module->Handle)), ExtractFileName(module->FileName),
                     module->Description, VersionToMask(module->Version), SizeToKbText(module->FileSize),
                     FormatDialogDateTime(module->FileTime), CleanFileDir(module->FileName)},
                    ModuleKindImage(module->FileName), hkGrey, false);
    }
}

void TDetailPage::AddProcessRows() {
    const TRavelinProcessesList* processes = session_.Details.Processes;
    if (!processes) return;
    for (int index = 0; index < processes->Count(); ++index) {
        const TRavelinProcessInfo& process = *processes->GetItem(index);
        // Every process row uses the program image. The cells follow kProcessesColumnTexts' order.
        items_->Add({std::to_string(process.ProcessID), ExtractFileName(process.FileName), process.Description,
                     VersionToMask(process.Version), SizeToKbText(process.Memory),
                     PriorityClassToText(process.PriorityClass), NumberOrUnknown(process.Threads),
                     CleanFileDir(process.FileName)},
                    liProgram, hkGrey, false);
    }
}

void TDetailPage::OnListNotify(const NMHDR& header) {
    if (kind_ != TDetailPageKind::CallStack) return;
    const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(header);
    if (header.code == NM_CLICK) {
        const int focused = static_cast<int>(SendMessageW(header.hwndFrom, LVM_GETNEXTITEM, -1, LVNI_FOCUSED));
        // A click beyond the rows has iItem -1, so the focused row is used instead.
        items_->ToggleGroup(activate.iItem >= 0 ? activate.iItem : focused, activate.ptAction, true);
    } else if (header.code == LVN_ITEMACTIVATE) {
        const TListViewItem* item = items_->ItemOfRow(activate.iItem);
        if (!item) return;
        // Headers, short rows and rows with an empty Line cell toggle their group rather than
        // navigate.
        if (item->IsHeader || item->Values.size() < kCallStackColumns || Trim(item->Values[5]).empty()) {
            items_->ToggleGroup(activate.iItem, activate.ptAction, false);
            return;
        }
        const TSourcePlace place = ParseLineCell(item->Values[5]);
        // The address is read back from the hexadecimal Address cell.
        const uint32_t address = static_cast<uint32_t>(std::stoul(Trim(item->Values[0]), nullptr, 16));
        double buildTime = 0;
        // The build time stays 0 when there is no modules list or no module holds the address.
        if (TRavelinModulesList* modules = session_.Details.Modules) {
            if (const auto module = modules->GetModuleInfoByAddr(reinterpret_cast<const void*>(address))) {
                buildTime = module->BuildTime;
            }
        }
        // The unit, class and procedure come from cells 2, 3 and 4, in the order CallStackRows
        // wrote them.
        SendGoToSource(place.Line, item->Values[2], item->Values[3], item->Values[4], place.Offset, buildTime);
    }
}

void TDetailPage::SaveColumns() const {
    HWND list = GetDlgItem(window_, dpContent);
    std::vector<int> widths;
    for (int column = 0; column < items_->ColumnCount(); ++column) {
        // Widths are read from the control, so columns the user resized are saved at their new
        // width.
        widths.push_back(static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0)));
    }
    // Widths are stored per list kind, matching what FillList loads.
    SaveColumnWidths(session_.IniFile, ListOf(kind_), widths);
}

}  // namespace crashreport
