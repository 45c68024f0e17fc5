/*
 * Shows a modal dialog that asks how to reproduce the error, with the answer box filled from the
 * options' current reproduce text. Initialize sizes the label to the measured height of the
 * request text and lays out the answer box and button below it. Accept stores the trimmed answer
 * in the session's options and adds it to the session's report.
 */
#include "crashreport/dialogs/ERequestDialog.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/dialogs/EDialogControls.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "framework/CodePage.h"

namespace crashreport {

TRequestDialog::TRequestDialog(TCrashDialogSession& session) : TCrashDialog(session.Options), session_(session) {}

// RunModal returns -1 only when it cannot create the dialog, so any other ending counts as
// success.
bool TRequestDialog::Run() { return RunModal(L"RV_REQUEST") != -1; }

INT_PTR TRequestDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        Initialize();
        // FALSE keeps the dialog manager from choosing a focus, because Initialize sets the focus
        // on the answer box itself.
        return FALSE;
    case WM_COMMAND:
        // rqOK is IDCANCEL, so Escape and the close box also reach Accept and keep the answer.
        if (LOWORD(wParam) != rqOK) return FALSE;
        Accept();
        return TRUE;
    case WM_PAINT:
        session_.DialogPainted = true;
        return FALSE;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        return PaintCaption(message, wParam, lParam, Text(txReproduceCaption));
    default:
        return FALSE;
    }
}

void TRequestDialog::Initialize() {
    PrepareDialogWindow(window_, frame_, false);
    fonts_ = CreateDialogFonts(window_);
    SetWindowTextW(window_, framework::Cp936ToWide(Text(txReproduceCaption)).c_str());
    const std::string request = Text(txReproduceRequest);
    SetItemText(rqLabel, request);
    SetItemText(rqOK, Text(txReproduceOKButton));
    SetItemFont(rqLabel, fonts_.Get(fonts_.MessageFont));
    SetItemFont(rqOK, fonts_.Get(fonts_.MessageFont));
    SetItemFont(rqAnswer, fonts_.Get(fonts_.FixedFont));
    SetItemText(rqAnswer, options_.values().ReproduceText);

    RECT window;
    GetWindowRect(window_, &window);
    // For example, a window 400 px wide gives a content width of 373 for the label, the answer box
    // and the button.
    const int contentWidth = window.right - window.left - 27;
    const int labelHeight = MeasureTextHeight(window_, fonts_.Get(fonts_.MessageFont), request, contentWidth);
    // The window is measured again after it grows because the answer's height depends on the new
    // height; a 40 px label adds 30 px.
    GrowWindowHeight(window_, labelHeight - 10);
    GetWindowRect(window_, &window);
    // For example, a window 300 px tall with a 40 px label leaves 300 - 83 - 40 = 177 px for the
    // answer box.
    const int answerHeight = window.bottom - window.top - 83 - labelHeight;
    MoveItem(rqLabel, 10, 10, contentWidth, labelHeight);
    MoveItem(rqAnswer, 10, labelHeight + 14, contentWidth, answerHeight);
    // The button's right edge, contentWidth - 65 + 75, lines up with the label's right edge at 10
    // + contentWidth.
    MoveItem(rqOK, contentWidth - 65, labelHeight + 20 + answerHeight, 75, 23);

    timers_.StartAutoClose(window_, options_.values().AutoCloseSeconds);
    CentreWindowInRect(window_, session_.DialogWorkArea);
    timers_.StartKeepInFront(window_);
    SetFocus(GetDlgItem(window_, rqAnswer));
}

void TRequestDialog::Accept() {
    // An empty or all-blank answer is still stored and added, as an empty string.
    const std::string answer = Trim(GetDlgItemString(window_, rqAnswer));
    session_.Options.SetReproduceText(answer);
    AddReproduceTextToReport(session_.Report, Text(txReproduceCaption), answer);
    EndDialog(window_, IDOK);
}

}  // namespace crashreport
