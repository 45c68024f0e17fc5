/*
 * Runs the detailed crash dialog modally. Initialize reads the session's options to decide which
 * check boxes, buttons and tabs appear. ToggleDetails then switches between a compact message-only
 * window and a resizable one that shows the tab control, and LayOut places the controls from the
 * client size. Only one TDetailPage exists at a time, and ShowTabPage rebuilds it on each tab
 * change. A one-shot timer ends the dialog if no WM_PAINT has arrived, and on WM_DESTROY
 * TakeChoices writes the check boxes back into the session and saves the details position to the
 * session's ini file.
 */
#include "crashreport/dialogs/EDetailedDialog.h"

#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/ETransparentBitmap.h"
#include "framework/CodePage.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

namespace crashreport {
namespace {

// Id of the one-shot timer that checks whether the dialog was ever painted.
constexpr UINT_PTR kNotPaintedTimer = 1;
// Client size that LayOut's fixed control coordinates were made for; LayOut adds the difference to
// the tab control and message, so a client 566 wide gives dx = 100 and a tab control 558 wide.
constexpr int kBaseClientWidth = 466;
constexpr int kBaseClientHeight = 252;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kCheckHeight = 16;
constexpr int kMessageLeft = 48;
// The compact window is never narrower than the minimum, and its text area is capped so that text
// plus FrameWidth stays within the maximum.
constexpr int kMinimumWindowWidth = 340;
constexpr int kMaximumWindowWidth = 640;
// Set only while details are shown, so only the detailed form can be resized or maximized.
constexpr DWORD kResizingStyles = WS_THICKFRAME | WS_MAXIMIZEBOX;

// Drops every '&' so mnemonic markers do not count toward a button caption's measured width.
std::string WithoutAmpersands(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

// Width the compact window needs beyond its message text: two sizing frames less one pixel each,
// plus 60; with a 4-pixel frame this is 2*(4-1)+60 = 66.
int FrameWidth() { return 2 * (GetSystemMetrics(SM_CXFRAME) - 1) + 60; }

}  // namespace

TDetailedDialog::TDetailedDialog(TCrashDialogSession& session) : TCrashDialog(session.Options), session_(session) {}

// Run reports false when RunModal returns -1.
bool TDetailedDialog::Run() { return RunModal(L"RV_DIALOG") != -1; }

INT_PTR TDetailedDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialize();
        return FALSE;  // the focus is on OK already
    case WM_PAINT:
        // wParam is non-null only when a DC comes with the message; Paint then draws into that DC
        // without BeginPaint.
        Paint(reinterpret_cast<HDC>(wParam));
        return TRUE;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        return PaintCaption(message, wParam, lParam, Text(txDialogCaption));
    case WM_SETCURSOR:
        // The hand cursor is used over the link, except where IsWindows95 or IsWindowsNT4 is true,
        // where the arrow is used instead.
        return SetLinkCursor(linkRect_, IsWindows95() || IsWindowsNT4() ? IDC_ARROW : IDC_HAND);
    case WM_LBUTTONUP:
        // lParam holds client coordinates, the same space LayOut uses for linkRect_.
        if (OverLink({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) OpenSupportPage();
        return TRUE;
    case WM_NOTIFY: {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        // Only a selection change in the tab control rebuilds the page; the TCM_GETCURSEL result
        // is an index into tabs_.
        if (header.idFrom == ddTabs && header.code == TCN_SELCHANGE) {
            ShowTabPage(static_cast<int>(SendMessageW(header.hwndFrom, TCM_GETCURSEL, 0, 0)));
        }
        return FALSE;
    }
    case WM_COMMAND:
        OnCommand(LOWORD(wParam));
        return TRUE;
    case WM_SIZE:
        // WM_SIZE also arrives while Initialize resizes the window, before the tabs and page
        // exist; initialized_ keeps LayOut from running until then.
        if (initialized_) LayOut();
        return FALSE;
    case WM_MOVE:
        // Only a normal-state detailed window's place is recorded, so the compact size and a
        // maximized or minimized rect never reach position_.
        if (initialized_ && detailsShown_ && !IsZoomed(window_) && !IsIconic(window_)) {
            GetWindowRect(window_, &position_.Rect);
            // position_ is kept without the check-box area, and ToggleDetails adds it back when
            // restoring.
            position_.Rect.bottom -= checkAreaHeight_;
            position_.ShowCmd = SW_SHOWNORMAL;
        }
        return FALSE;
    case WM_TIMER:
        // Only this timer is handled here; any other timer id returns FALSE.
        if (wParam != kNotPaintedTimer) return FALSE;
        // Killed first, so the check runs only once.
        KillTimer(window_, kNotPaintedTimer);
        // No WM_PAINT by now: there is no desktop to show the dialog on.
        if (!session_.DialogPainted) {
            // The dialog closes with the same None type and IDOK that the OK button uses.
            session_.Values.DialogType = TExceptionDialogType::None;
            EndDialog(window_, IDOK);
        }
        return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // Without a brush (outside the coloured style), the default colours apply.
        if (!background_) return FALSE;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // The returned brush paints the dialog and static controls; the TRANSPARENT mode keeps
        // text from filling its own background box.
        return reinterpret_cast<INT_PTR>(background_.get());
    case WM_DESTROY:
        KillTimer(window_, kNotPaintedTimer);
        // The choices are read here, while the check boxes still exist, however the dialog was
        // ended.
        TakeChoices();
        return FALSE;
    default:
        return FALSE;
    }
}

void TDetailedDialog::Initialize() {
    // With keepToolCaption false, PrepareDialogWindow sets the caption metric in frame_, which is
    // used later for the compact height and by caption painting.
    PrepareDialogWindow(window_, frame_, false);
    const auto& values = options_.values();
    canSend_ = session_.CanSendReport();
    // A screenshot is offered only when sending is possible and both options allow it, so
    // canAttachScreenshot_ implies canSend_.
    canAttachScreenshot_ = HasOption(values.SendOptions, send_options::kAttachScreenshot) && canSend_ &&
                           HasOption(values.DialogOptions, dialog_options::kScreenshotAllowed);
    canCopy_ = HasOption(values.DialogOptions, dialog_options::kCopyShown);
    hasSupportLink_ = !Trim(values.SupportPageURL).empty();
    // Two check-box rows (34 pixels) are needed when either column holds two items: Send with
    // Screenshot on the left, or Copy with the link on the right. One row (20 pixels) is needed if
    // anything shows; otherwise the area stays 0.
    if ((canSend_ && canAttachScreenshot_) || (canCopy_ && hasSupportLink_)) {
        checkAreaHeight_ = 34;
    } else if (canSend_ || canAttachScreenshot_ || canCopy_ || hasSupportLink_) {
        checkAreaHeight_ = 20;
    }
    detailsShown_ =
        session_.Values.ShowDetailsRequested || HasOption(values.DialogOptions, dialog_options::kDetailsOpen);

    errorBitmap_ = LoadDialogBitmap(L"RV_ERROR");
    // The brush exists only in the coloured style; the WM_CTLCOLOR handling and the pages test it
    // for null.
    if (frame_.ColouredStyle) background_.reset(CreateSolidBrush(RGB(212, 208, 200)));
    fonts_ = CreateDialogFonts(window_);
    // Texts are code page 936 strings, converted to UTF-16 for the wide API.
    SetWindowTextW(window_, framework::Cp936ToWide(Text(txDialogCaption)).c_str());

    // Outside the coloured style, BS_FLAT is cleared from every button and check box so that they
    // are not drawn flat.
    for (int id : {ddMessage, ddTabs, ddOK, ddKill, ddCustom, ddDetails, ddSend, ddScreenshot, ddCopy}) {
        SetItemFont(id, fonts_.Get(fonts_.MessageFont));
        if (!frame_.ColouredStyle && id != ddMessage && id != ddTabs) {
            HWND control = GetDlgItem(window_, id);
            SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) & ~BS_FLAT);
        }
    }
    SetItemText(ddOK, Text(txDialogOKButton));
    const bool terminates = AsTerminateOperation(values.TerminateOperation) == TTerminateOperation::Terminate;
    // The kill button's caption follows the terminate operation: either terminate or restart.
    SetItemText(ddKill, Text(terminates ? txDialogTerminateButton : txDialogRestartButton));
    SetItemText(ddCustom, Text(txDialogCustomButton));
    ShowItem(ddCustom, HasOption(values.DialogOptions, dialog_options::kCustomButtonShown));
    // The template's separator is always hidden in this dialog.
    ShowItem(ddSeparator, false);

    SetItemText(ddSend, Text(txDialogSendCheck));
    // Send starts checked only when the session still wants to send and the option asks for it;
    // the Screenshot box follows the same rule.
    const bool sendChecked = session_.Values.SendWanted && HasOption(values.DialogOptions, dialog_options::kSendChecked);
    CheckDlgButton(window_, ddSend, sendChecked ? BST_CHECKED : BST_UNCHECKED);
    SetItemText(ddScreenshot, Text(txDialogScreenshotCheck));
    const bool screenshotChecked =
        session_.Values.AttachScreenshot && HasOption(values.DialogOptions, dialog_options::kScreenshotChecked);
    CheckDlgButton(window_, ddScreenshot, screenshotChecked ? BST_CHECKED : BST_UNCHECKED);
    // Screenshot is enabled only while Send is checked; OnCommand repeats this each time Send is
    // clicked.
    EnableWindow(GetDlgItem(window_, ddScreenshot), ItemChecked(ddSend));
    SetItemText(ddCopy, Text(txDialogCopyCheck));
    CheckDlgButton(window_, ddCopy, BST_UNCHECKED);
    ShowItem(ddSend, canSend_);
    ShowItem(ddScreenshot, canSend_ && canAttachScreenshot_);
    ShowItem(ddCopy, canCopy_);

    const bool listPages = HasOption(values.LogOptions, log_options::kModulesAndProcesses);
    const bool codePages = HasOption(values.LogOptions, log_options::kAssemblerAndCPU);
    // General and CallStack are always present, and the other kinds come in pairs by log option,
    // so tabs_ maps a tab index to a page kind. For example, with only the code pages, tab 2 is
    // Assembler.
    tabs_ = {TDetailPageKind::General, TDetailPageKind::CallStack};
    if (listPages) tabs_.insert(tabs_.end(), {TDetailPageKind::Modules, TDetailPageKind::Processes});
    if (codePages) tabs_.insert(tabs_.end(), {TDetailPageKind::Assembler, TDetailPageKind::CPU});
    HWND tabControl = GetDlgItem(window_, ddTabs);
    int startTab = 0;
    for (size_t tab = 0; tab < tabs_.size(); ++tab) {
        const int page = static_cast<int>(tabs_[tab]);
        // Captions sit two text ids apart per page kind: Processes (kind 3) reads
        // txDialogGeneralCaption + 6.
        std::string caption = Text(static_cast<uint8_t>(txDialogGeneralCaption + 2 * page));
        TCITEMA item{};
        item.mask = TCIF_TEXT;
        item.pszText = caption.data();
        SendMessageA(tabControl, TCM_INSERTITEMA, tab, reinterpret_cast<LPARAM>(&item));
        // DialogStartPage is a page kind, not a tab index; if that kind has no tab, startTab stays
        // 0.
        if (page == values.DialogStartPage) startTab = static_cast<int>(tab);
    }
    // Focus is set by hand because WM_INITDIALOG returns FALSE.
    SetFocus(GetDlgItem(window_, ddOK));
    // The page is created before initialized_ is set; the ToggleDetails call below then lays it
    // out and fits it.
    ShowTabPage(startTab);
    SendMessageW(tabControl, TCM_SETCURSEL, startTab, 0);
    initialized_ = true;
    ToggleDetails(detailsShown_);

    // A 1 ms one-shot timer: WM_TIMER is retrieved after any pending WM_PAINT, so a dialog that
    // can be shown is painted before the check runs.
    SetTimer(window_, kNotPaintedTimer, 1, nullptr);
    timers_.StartAutoClose(window_, values.AutoCloseSeconds);
    timers_.StartKeepInFront(window_);
}

void TDetailedDialog::ShowTabPage(int tab) {
    // The old page goes first, so an out-of-range tab or a failed creation leaves no page and
    // CurrentPage returns nullptr.
    page_.reset();
    if (tab < 0 || tab >= static_cast<int>(tabs_.size())) return;
    HWND tabControl = GetDlgItem(window_, ddTabs);
    auto page = std::make_unique<TDetailPage>(session_, tabs_[static_cast<size_t>(tab)], fonts_,
                                              static_cast<HBRUSH>(background_.get()));
    if (!page->Create(tabControl)) return;
    page->Fit(tabControl);
    // page_ takes ownership only after Create succeeds and the page has been fitted.
    page_ = std::move(page);
}

void TDetailedDialog::ToggleDetails(bool show) {
    LONG style = GetWindowLongW(window_, GWL_STYLE);
    if (show) {
        // The arrows on the Details caption show which way the next click goes.
        SetItemText(ddDetails, "<< " + Text(txDialogDetailsButton));
        SetItemText(ddMessage, Text(txDialogErrorMessage));
        // The position is reloaded from the ini file each time details open, and positionKnown_
        // then allows it to be saved later.
        position_ = LoadWindowPosition(session_.IniFile, session_.DialogWorkArea, checkAreaHeight_);
        positionKnown_ = true;
        style |= kResizingStyles;
        if (!frame_.ColouredStyle) style |= WS_SYSMENU;
        SetWindowLongW(window_, GWL_STYLE, style);
        ShowItem(ddTabs, true);
        const RECT& rect = position_.Rect;
        // The height adds back the check-box area that position_ leaves out.
        SetWindowPos(window_, nullptr, rect.left, rect.top, rect.right - rect.left,
                     rect.bottom - rect.top + checkAreaHeight_, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (position_.ShowCmd == SW_SHOWMAXIMIZED) ShowWindow(window_, SW_MAXIMIZE);
    } else {
        // A maximized window is restored first, so the compact size below applies to a normal
        // window.
        if (IsZoomed(window_)) ShowWindow(window_, SW_RESTORE);
        SetItemText(ddDetails, Text(txDialogDetailsButton) + " >>");
        const std::string& message = session_.DialogMessage;
        SetItemText(ddMessage, message);
        HFONT font = fonts_.Get(fonts_.MessageFont);
        // The message is measured together with a line holding both check-box captions, so the
        // width also fits the check boxes.
        const std::string measured =
            message + "\r\n" + Text(txDialogSendCheck) + "    " + Text(txDialogCopyCheck);
        // 16 pixels of margin are added, and the result is capped so the window never passes
        // kMaximumWindowWidth.
        const int textWidth =
            std::min(MeasureTextWidth(window_, font, measured) + 16, kMaximumWindowWidth - FrameWidth());
        const int textHeight = MeasureTextHeight(window_, font, measured, textWidth);
        MoveItem(ddMessage, kMessageLeft, 8, textWidth, textHeight);
        ShowItem(ddTabs, false);
        SetWindowLongW(window_, GWL_STYLE, style & ~static_cast<LONG>(kResizingStyles));
        // For example, text 200 wide plus a 66-pixel frame gives 266, which is raised to 340.
        const int width = std::max(kMinimumWindowWidth, textWidth + FrameWidth());
        // Frames, a fixed 88 pixels, the caption and the check area, plus only the text height
        // beyond 39 pixels: text 52 high adds 13.
        const int height = 2 * (GetSystemMetrics(SM_CYFRAME) - 1) + 88 + GetSystemMetrics(frame_.CaptionMetric) +
                           checkAreaHeight_ + std::max(0, textHeight - 39);
        SetWindowPos(window_, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // The compact window is centred in the session's work area each time it is shown.
        CentreWindowInRect(window_, session_.DialogWorkArea);
    }
    LayOut();
    InvalidateRect(window_, nullptr, TRUE);
}

void TDetailedDialog::LayOut() {
    RECT client;
    GetClientRect(window_, &client);
    // dx and dy are the growth beyond the base client size, and the detailed form widens the tab
    // control and message by them.
    const int dx = client.right - kBaseClientWidth;
    const int dy = client.bottom - kBaseClientHeight;
    if (detailsShown_) {
        // The tab control ends above the check-box area.
        MoveItem(ddTabs, 4, 52, 458 + dx, 162 + dy - checkAreaHeight_);
        MoveItem(ddMessage, kMessageLeft, 8, 410 + dx, 42);
        if (page_) page_->Fit(GetDlgItem(window_, ddTabs));
    }

    HFONT font = fonts_.Get(fonts_.MessageFont);
    // All four buttons share one width: at least 75, or the widest caption without '&' plus "O"
    // and 8 pixels.
    int buttonWidth = 75;
    for (int id : {ddKill, ddCustom, ddOK, ddDetails}) {
        const std::string caption = WithoutAmpersands(GetDlgItemString(window_, id)) + "O";
        buttonWidth = std::max(buttonWidth, MeasureTextWidth(window_, font, caption) + 8);
    }
    // The check-box area fills the bottom of the client area, and the buttons sit 32 pixels above
    // it.
    const int checkTop = client.bottom - checkAreaHeight_;
    const int buttonsTop = checkTop - 32;
    // Kill's visibility is rechecked at each layout; when it is hidden, Custom takes its place at
    // x = 5.
    const bool killShown = session_.OffersTermination();
    ShowItem(ddKill, killShown);
    MoveItem(ddKill, 5, buttonsTop, buttonWidth, kButtonHeight);
    MoveItem(ddCustom, 5 + (killShown ? buttonWidth + kButtonGap : 0), buttonsTop, buttonWidth, kButtonHeight);
    // OK is centred, and Details sits one gap to its right.
    const int okLeft = (client.right - buttonWidth) / 2;
    MoveItem(ddOK, okLeft, buttonsTop, buttonWidth, kButtonHeight);
    MoveItem(ddDetails, okLeft + buttonWidth + kButtonGap, buttonsTop, buttonWidth, kButtonHeight);

    // The left half holds Send, with Screenshot below it indented to x = 20. The right half holds
    // Copy and the link, which drops one row when Copy is shown.
    const int half = client.right / 2;
    MoveItem(ddSend, 8, checkTop + 1, half - 12, kCheckHeight);
    MoveItem(ddScreenshot, 20, checkTop + 1 + kCheckHeight, half - 24, kCheckHeight);
    MoveItem(ddCopy, half, checkTop + 1, client.right - half - 8, kCheckHeight);
    // Cleared each time, so that OverLink cannot hit a link that is not shown.
    linkRect_ = {};
    if (hasSupportLink_) {
        const int linkWidth = MeasureTextWidth(window_, fonts_.Get(fonts_.LinkBoldFont), Text(txDialogSupportLink));
        const int linkTop = checkTop + 1 + (canCopy_ ? kCheckHeight : 0);
        linkRect_ = {half + 2, linkTop, half + 2 + linkWidth, linkTop + kCheckHeight};
    }
}

void TDetailedDialog::Paint(HDC given) {
    // Any paint marks the session, so the not-painted timer leaves the dialog open.
    session_.DialogPainted = true;
    PAINTSTRUCT paint{};
    HDC dc = given ? given : BeginPaint(window_, &paint);
    BITMAP picture{};
    // The bitmap is drawn only if it loaded and its size could be read.
    if (errorBitmap_ && GetObjectW(errorBitmap_.get(), sizeof(picture), &picture)) {
        DrawTransparentBitmap(dc, static_cast<HBITMAP>(errorBitmap_.get()), 8, 8, picture.bmWidth, picture.bmHeight);
    }
    if (hasSupportLink_) {
        const std::wstring link = framework::Cp936ToWide(Text(txDialogSupportLink));
        HGDIOBJ previous = SelectObject(dc, fonts_.Get(fonts_.LinkBoldFont));
        SetTextColor(dc, RGB(0, 0, 128));
        // The text background matches the dialog's: the brush colour in the coloured style, the
        // button face otherwise.
        SetBkColor(dc, frame_.ColouredStyle ? RGB(212, 208, 200) : GetSysColor(COLOR_BTNFACE));
        RECT box = linkRect_;
        DrawTextW(dc, link.c_str(), static_cast<int>(link.size()), &box, DT_SINGLELINE | DT_NOPREFIX);
        // The previous font is put back before the DC is released or returned.
        SelectObject(dc, previous);
    }
    if (!given) EndPaint(window_, &paint);
}

bool TDetailedDialog::OverLink(POINT client) const { return hasSupportLink_ && PtInRect(&linkRect_, client); }

void TDetailedDialog::OpenSupportPage() {
    // Topmost is dropped so the browser can come to the front, and frame_.Topmost is cleared to
    // match.
    frame_.Topmost = false;
    SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Trimmed the same way as the test that set hasSupportLink_.
    const std::string url = Trim(options_.values().SupportPageURL);
    // A failure shows as no browser; the dialog stays as it was.
    ShellExecuteA(window_, "open", url.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
}

void TDetailedDialog::OnCommand(int id) {
    switch (id) {
    case ddDetails:
        // The position is saved before details close, because moves of the compact form are not
        // recorded.
        if (detailsShown_ && positionKnown_) SaveWindowPosition(session_.IniFile, position_);
        detailsShown_ = !detailsShown_;
        ToggleDetails(detailsShown_);
        break;
    case ddOK:  // IDCANCEL: Escape and the auto-close timer's WM_CLOSE end it as OK does
        session_.Values.DialogType = TExceptionDialogType::None;
        EndDialog(window_, IDOK);
        break;
    case ddKill:
        session_.Values.DialogType = TExceptionDialogType::None;
        // Ends like OK, but with ForcedTermination set.
        session_.Values.ForcedTermination = true;
        EndDialog(window_, IDOK);
        break;
    case ddCustom:
        // The custom button closes the dialog only when a handler exists and returns true.
        if (session_.Events.CustomButtonClick && session_.Events.CustomButtonClick()) {
            session_.Values.DialogType = TExceptionDialogType::None;
            EndDialog(window_, IDOK);
        }
        break;
    case ddSend:
        EnableWindow(GetDlgItem(window_, ddScreenshot), ItemChecked(ddSend));
        break;
    default:
        break;
    }
}

void TDetailedDialog::TakeChoices() {
    session_.Values.SendWanted = ItemChecked(ddSend);
    session_.Values.AttachScreenshot = ItemChecked(ddScreenshot);
    session_.Values.CopyToClipboardChecked = ItemChecked(ddCopy);
    uint16_t dialogOptions = options_.values().DialogOptions;
    // The send and screenshot states are written into DialogOptions, so the next dialog starts
    // with the same boxes checked.
    dialogOptions = WithOption(dialogOptions, dialog_options::kSendChecked, session_.Values.SendWanted);
    dialogOptions = WithOption(dialogOptions, dialog_options::kScreenshotChecked, session_.Values.AttachScreenshot);
    session_.Options.Set(&TRavelinOptionValues::DialogOptions, dialogOptions);
    // The page is released during WM_DESTROY, while the dialog's windows still exist.
    page_.reset();
    // The position is saved only if details are open at close and a position was loaded.
    if (detailsShown_ && positionKnown_) SaveWindowPosition(session_.IniFile, position_);
}

}  // namespace crashreport
