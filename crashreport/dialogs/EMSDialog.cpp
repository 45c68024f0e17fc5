/*
 * Runs the short crash dialog modally from the "RV_MS_DIALOG" template. On WM_INITDIALOG,
 * Initialize sets fonts, texts and the default button, and LayOut stacks the visible controls and
 * sizes the window. Initialize then starts a one-millisecond check timer and the auto-close and
 * keep-in-front timers. Send, Don't Send, an accepting custom button, closing and the details link
 * each record a DialogType in the session's values and then go through Accept, which stores the
 * e-mail address and comment and ends the dialog. Paint marks the session as painted; without that
 * mark, the check timer ends the dialog without Accept.
 */
#include "crashreport/dialogs/EMSDialog.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/EDialogPositions.h"
#include "crashreport/dialogs/ETransparentBitmap.h"
#include "framework/CodePage.h"

#include <windowsx.h>

#include <algorithm>

namespace crashreport {
namespace {

constexpr UINT_PTR kNotPaintedTimer = 1;
constexpr int kMargin = 8;
constexpr int kContentWidth = 397;
constexpr int kWindowWidth = 419;
// The white band across the top, holding the title and the error bitmap; LayOut starts the content
// below it and Paint draws it.
constexpr RECT kHeaderBand{0, 0, 413, 51};
constexpr int kTitleWidth = 356;
constexpr int kButtonsRight = 405;
constexpr int kGap = 8;

std::string WithoutAmpersands(std::string text) {
    // Accelerator marks are not drawn, so they are removed before a caption is measured.
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

}  // namespace

TMSDialog::TMSDialog(TCrashDialogSession& session) : TCrashDialog(session.Options), session_(session) {}

// -1 means the dialog could not be created; any other result counts as run, whatever the user
// chose.
bool TMSDialog::Run() { return RunModal(L"RV_MS_DIALOG") != -1; }

// The result is always IDOK; the user's choice is left in the session's values.
void TMSDialog::End() { EndDialog(window_, IDOK); }

INT_PTR TMSDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialize();
        return FALSE;  // the focus is set already
    case WM_PAINT:
        Paint();
        return TRUE;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        return PaintCaption(message, wParam, lParam, Text(txDialogCaption));
    case WM_SETCURSOR:
        // Passes an empty rectangle while the link is hidden, so no part of the dialog counts as
        // the link.
        return SetLinkCursor(linkShown_ ? linkRect_ : RECT{});
    case WM_LBUTTONUP:
        // A click on the details link leaves DialogType Detailed for the caller and takes over the
        // typed text like the other exits.
        if (OverLink({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
            session_.Values.DialogType = TExceptionDialogType::Detailed;
            Accept();
        }
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case msSend:
            session_.Values.SendWanted = true;
            session_.Values.DialogType = TExceptionDialogType::None;
            Accept();
            return TRUE;
        case msDontSend:
            // "OK" without a way to send leaves the manager's choice alone.
            session_.Values.SendWanted = session_.Values.SendWanted && !session_.CanSendReport();
            session_.Values.DialogType = TExceptionDialogType::None;
            Accept();
            return TRUE;
        case msCustom:
            // The dialog closes only when a custom handler is set and returns true; otherwise it
            // stays open.
            if (session_.Events.CustomButtonClick && session_.Events.CustomButtonClick()) {
                session_.Values.DialogType = TExceptionDialogType::None;
                Accept();
            }
            return TRUE;
        case IDCANCEL:
            // Cancel is routed through WM_CLOSE so that it behaves like the close box.
            PostMessageW(window_, WM_CLOSE, 0, 0);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        // Accept can still keep the window open over an invalid e-mail address.
        session_.Values.DialogType = TExceptionDialogType::None;
        Accept();
        return TRUE;
    case WM_TIMER:
        if (wParam != kNotPaintedTimer) return FALSE;
        // The check runs once. GetMessage delivers WM_PAINT ahead of WM_TIMER, so a dialog that
        // can be shown has painted by the first tick.
        KillTimer(window_, kNotPaintedTimer);
        // No WM_PAINT by now: there is no desktop to show the dialog on.
        if (!session_.DialogPainted) {
            session_.Values.DialogType = TExceptionDialogType::None;
            // Ends without Accept, so nothing the user typed is taken over.
            End();
        }
        return TRUE;
    case WM_CTLCOLORSTATIC:
        // Only the title static is drawn transparent on a white brush, so it blends into the
        // header band; the other statics keep their default colours.
        if (reinterpret_cast<HWND>(lParam) != GetDlgItem(window_, msTitle)) return FALSE;
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_DESTROY:
        // Stops the check timer if the dialog ends before the timer fires.
        KillTimer(window_, kNotPaintedTimer);
        return FALSE;
    default:
        return FALSE;
    }
}

void TMSDialog::Initialize() {
    PrepareDialogWindow(window_, frame_, false, true);
    fonts_ = CreateDialogFonts(window_);
    errorBitmap_ = LoadDialogBitmap(L"RV_ERROR");
    SetWindowTextW(window_, framework::Cp936ToWide(Text(txDialogCaption)).c_str());

    for (int id : {msTitle, msPleaseTell}) SetItemFont(id, fonts_.Get(fonts_.BoldMessageFont));
    for (int id : {msMessage, msRestart, msDetails, msToSee, msHowToReproduce, msEmailLabel, msEmail, msSend,
                   msDontSend, msCustom}) {
        SetItemFont(id, fonts_.Get(fonts_.MessageFont));
    }
    SetItemFont(msComment, fonts_.Get(fonts_.FixedFont));
    // The comment box starts with the options' ReproduceText, and the address field with the
    // address stored in the session's ini file.
    SetItemText(msComment, options_.values().ReproduceText);
    SetItemText(msEmail, LoadUserEmail(session_.IniFile));

    // Without a way to send, Send is hidden and disabled, and Don't Send becomes the default
    // button, both by style and by DM_SETDEFID, and takes the focus.
    if (!session_.CanSendReport()) {
        HWND send = GetDlgItem(window_, msSend);
        ShowWindow(send, SW_HIDE);
        EnableWindow(send, FALSE);
        SendMessageW(send, BM_SETSTYLE, BS_PUSHBUTTON, FALSE);
        SendMessageW(GetDlgItem(window_, msDontSend), BM_SETSTYLE, BS_DEFPUSHBUTTON, FALSE);
        SendMessageW(window_, DM_SETDEFID, msDontSend, 0);
        SetFocus(GetDlgItem(window_, msDontSend));
    } else {
        SetFocus(GetDlgItem(window_, msSend));
    }
    LayOut();

    SetTimer(window_, kNotPaintedTimer, 1, nullptr);
    timers_.StartAutoClose(window_, options_.values().AutoCloseSeconds);
    timers_.StartKeepInFront(window_);
}

void TMSDialog::LayOut() {
    const auto& values = options_.values();
    const bool canSend = session_.CanSendReport();
    HFONT messageFont = fonts_.Get(fonts_.MessageFont);
    auto heightOf = [&](const std::string& text, int width, HFONT font) {
        return MeasureTextHeight(window_, font, text, width);
    };
    // The height of one text line, measured on "O", sizes the restart box, the link row, the
    // comment box, the e-mail field and the buttons.
    const int lineHeight = heightOf("O", kContentWidth, messageFont);

    // The title, vertically centred in the white header band.
    const std::string title = Text(txClassicErrorMessage);
    SetItemText(msTitle, title);
    const int titleHeight = heightOf(title, kTitleWidth, fonts_.Get(fonts_.BoldMessageFont));
    // Centres the title in the band: a 16-pixel title in the 51-pixel band sits at (51 - 16) / 2 =
    // 17.
    MoveItem(msTitle, kMargin, (kHeaderBand.bottom - titleHeight) / 2, kTitleWidth, titleHeight);

    // y runs down the client area; each visible part is placed at y and moves it on, while hidden
    // parts take no room.
    int y = kHeaderBand.bottom + kGap;
    // A static control as high as its wrapped text, or hidden.
    auto place = [&](int id, const std::string& text, bool shown, HFONT font, int gapAfter) {
        ShowItem(id, shown);
        if (!shown) return;
        SetItemText(id, text);
        const int height = heightOf(text, kContentWidth, font);
        MoveItem(id, kMargin, y, kContentWidth, height);
        y += height + gapAfter;
    };

    place(msMessage, session_.DialogMessage, true, messageFont, kGap);

    const bool offersTermination = session_.OffersTermination();
    ShowItem(msRestart, offersTermination);
    if (offersTermination) {
        // The restart check box reads Terminate or Restart according to the options'
        // TerminateOperation.
        const bool terminates = AsTerminateOperation(values.TerminateOperation) == TTerminateOperation::Terminate;
        SetItemText(msRestart, Text(terminates ? txClassicTerminate : txClassicRestart));
        MoveItem(msRestart, kMargin, y, kContentWidth, lineHeight + 4);
        y += lineHeight + 4 + kGap;
    }

    // The appeal and the details text appear only when the report can be sent.
    place(msPleaseTell, Text(txClassicPleaseTell), canSend, fonts_.Get(fonts_.BoldMessageFont), 2);
    place(msDetails, Text(txClassicDetails), canSend, messageFont, kGap);

    linkShown_ = HasOption(values.DialogOptions, dialog_options::kDetailsLinkShown);
    ShowItem(msToSee, linkShown_);
    linkRect_ = {};
    // The link is not a control: its rectangle starts one gap right of the "to see" text and is as
    // wide as the link text in the link font. Paint draws it and OverLink hit-tests it; it stays
    // empty while hidden.
    if (linkShown_) {
        const std::string toSee = Text(txClassicToSee);
        SetItemText(msToSee, toSee);
        const int width = MeasureTextWidth(window_, messageFont, toSee);
        MoveItem(msToSee, kMargin, y, width, lineHeight);
        const int linkLeft = kMargin + width + kGap;
        const int linkWidth = MeasureTextWidth(window_, fonts_.Get(fonts_.LinkFont), Text(txClassicClickHere));
        linkRect_ = {linkLeft, y, linkLeft + linkWidth, y + lineHeight};
        y += lineHeight + kGap;
    }

    const bool asksComment = HasOption(values.LogOptions, log_options::kAskReproduceSteps);
    place(msHowToReproduce, Text(txClassicHowToReproduce), asksComment, messageFont, 2);
    ShowItem(msComment, asksComment);
    if (asksComment) {
        // Four text lines high plus room for the borders.
        const int height = 4 * lineHeight + 8 * GetSystemMetrics(SM_CYBORDER);
        MoveItem(msComment, kMargin, y, kContentWidth, height);
        y += height + kGap;
    }

    ShowItem(msEmailLabel, canSend);
    ShowItem(msEmail, canSend);
    // Shared by the e-mail field and the buttons. With 13-pixel lines and 1-pixel borders it is 13
    // + 6 + 4 = 23, and the label sits (23 - 13) / 2 = 5 lower so it is centred on the field.
    const int editHeight = lineHeight + 6 + 4 * GetSystemMetrics(SM_CYBORDER);
    if (canSend) {
        const std::string label = Text(txClassicEmailAddress);
        SetItemText(msEmailLabel, label);
        const int labelWidth = MeasureTextWidth(window_, messageFont, label) + 4;
        MoveItem(msEmailLabel, kMargin, y + (editHeight - lineHeight) / 2, labelWidth, lineHeight);
        MoveItem(msEmail, kMargin + labelWidth, y, kContentWidth - labelWidth, editHeight);
        y += editHeight + kGap;
    }

    // The buttons on one row, Don't Send (or OK) ending at the right edge.
    auto buttonWidth = [&](const std::string& caption) {
        // At least 75 pixels: a 60-pixel caption with 1-pixel borders gives 60 + 16 + 4 = 80.
        return std::max(75, MeasureTextWidth(window_, messageFont, WithoutAmpersands(caption)) + 16 +
                                4 * GetSystemMetrics(SM_CXBORDER));
    };
    const int buttonHeight = editHeight;
    y += kGap / 2;
    const std::string dontSend = Text(txClassicDontSendButton);
    // Don't Send reads OK when no report is wanted or none can be sent, but it keeps the width of
    // the Don't Send caption.
    const bool plainOK = !session_.Values.SendWanted || !canSend;
    SetItemText(msDontSend, plainOK ? Text(txDialogOKButton) : dontSend);
    const int dontSendWidth = buttonWidth(dontSend);
    MoveItem(msDontSend, kButtonsRight - dontSendWidth, y, dontSendWidth, buttonHeight);
    const std::string send = Text(txClassicSendButton);
    SetItemText(msSend, send);
    const int sendWidth = buttonWidth(send);
    // Send sits one gap left of Don't Send and is placed even while hidden.
    MoveItem(msSend, kButtonsRight - dontSendWidth - kGap - sendWidth, y, sendWidth, buttonHeight);
    const bool customShown = HasOption(values.DialogOptions, dialog_options::kCustomButtonShown);
    ShowItem(msCustom, customShown);
    if (customShown) {
        const std::string custom = Text(txDialogCustomButton);
        SetItemText(msCustom, custom);
        MoveItem(msCustom, kMargin, y, buttonWidth(custom), buttonHeight);
    }
    const int clientHeight = y + buttonHeight + kGap;

    // AdjustWindowRectEx turns the client height into a window height for the current styles; the
    // width stays the fixed kWindowWidth.
    RECT outer{0, 0, kWindowWidth, clientHeight};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE)));
    CentreWindowOnWorkArea(window_, kWindowWidth, outer.bottom - outer.top);
}

void TMSDialog::Paint() {
    // Set first, so the check timer sees that the dialog has painted.
    session_.DialogPainted = true;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window_, &paint);
    FillRect(dc, &kHeaderBand, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    FrameRect(dc, &kHeaderBand, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The 32-pixel error bitmap sits at the right of the band, beyond the 356-pixel title.
    DrawTransparentBitmap(dc, static_cast<HBITMAP>(errorBitmap_.get()), 372, 9, 32, 32);
    if (linkShown_) {
        const std::wstring link = framework::Cp936ToWide(Text(txClassicClickHere));
        HGDIOBJ previous = SelectObject(dc, fonts_.Get(fonts_.LinkFont));
        SetTextColor(dc, RGB(0, 0, 255));
        SetBkMode(dc, TRANSPARENT);
        RECT box = linkRect_;
        DrawTextW(dc, link.c_str(), static_cast<int>(link.size()), &box, DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
    }
    EndPaint(window_, &paint);
}

bool TMSDialog::OverLink(POINT client) const { return linkShown_ && PtInRect(&linkRect_, client); }

void TMSDialog::Accept() {
    // A valid address goes to the options, the report and the ini file. An invalid, non-empty
    // address shows an error and keeps the dialog open, unless the auto-close timer has fired, in
    // which case it is dropped. An empty address is neither stored nor refused.
    const std::string email = Trim(GetDlgItemString(window_, msEmail));
    if (IsValidEmail(email)) {
        session_.Options.SetUserEmail(email);
        SetReportUserEmail(session_.Report, email);
        SaveUserEmail(session_.IniFile, email);
    } else if (!email.empty() && !timers_.AutoClosed()) {
        ShowCrashMessageBox(Text(txInvalidEmail), Text(txMsgCaptionError));
        return;
    }
    // The trimmed comment is handed to the options and the report even when it is empty.
    const std::string comment = Trim(GetDlgItemString(window_, msComment));
    session_.Options.SetReproduceText(comment);
    AddReproduceTextToReport(session_.Report, Text(txReproduceCaption), comment);
    // A checked restart box forces termination, whichever exit was taken.
    if (ItemChecked(msRestart)) session_.Values.ForcedTermination = true;
    End();
}

}  // namespace crashreport
