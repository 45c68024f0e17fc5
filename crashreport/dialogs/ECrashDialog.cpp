/*
 * Wraps a Win32 dialog built from a resource template. RunModal and CreateModeless pass the object
 * as the creation parameter. On WM_INITDIALOG, DialogProc stores it in the window's user data,
 * then routes later messages through the shared timers before the derived HandleMessage. The
 * control helpers act on window_, so they work only between WM_INITDIALOG and WM_NCDESTROY.
 */
#include "crashreport/dialogs/ECrashDialog.h"

#include "crashreport/core/ECoreSystem.h"
#include "framework/Application.h"
#include "framework/CodePage.h"

#include <commctrl.h>

namespace crashreport {

void RegisterDialogControls() {
    // Registers the list, tab and progress classes the templates use.
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_TAB_CLASSES | ICC_PROGRESS_CLASS};
    // A failed registration shows as a dialog that cannot be created, which
    // the callers handle.
    InitCommonControlsEx(&controls);
}

// LoadLibraryW returns null on failure, so the handle is then empty.
framework::UniqueModule LoadRichEditLibrary() { return framework::UniqueModule(LoadLibraryW(L"RICHED32.DLL")); }

framework::UniqueGdiObject LoadDialogBitmap(const wchar_t* name) {
    // Loads the bitmap from this module's resources as a DIB section, at its own size.
    return framework::UniqueGdiObject(
        LoadImageW(ThisModule(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

TCrashDialog::TCrashDialog(const TRavelinModuleOptions& options) : options_(options) {
    // The options are read once, when the dialog is constructed.
    frame_.ColouredStyle = HasOption(options.values().DialogOptions, dialog_options::kColouredStyle);
    frame_.Topmost = HasOption(options.values().DialogOptions, dialog_options::kTopmost);
}

INT_PTR TCrashDialog::RunModal(const wchar_t* templateName, HWND owner) {
    // DialogProc receives `this` as the WM_INITDIALOG lParam.
    return DialogBoxParamW(ThisModule(), templateName, owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

HWND TCrashDialog::CreateModeless(const wchar_t* templateName, HWND owner) {
    return CreateDialogParamW(ThisModule(), templateName, owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

void TCrashDialog::SetItemText(int id, const std::string& text) const {
    // Converts the 8-bit text to UTF-16 before setting it.
    SetDlgItemTextW(window_, id, framework::Cp936ToWide(text).c_str());
}

void TCrashDialog::SetItemFont(int id, HFONT font) const {
    // FALSE: the control is not redrawn until its next paint.
    SendDlgItemMessageW(window_, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void TCrashDialog::ShowItem(int id, bool visible) const {
    ShowWindow(GetDlgItem(window_, id), visible ? SW_SHOW : SW_HIDE);
}

void TCrashDialog::MoveItem(int id, int left, int top, int width, int height) const {
    MoveWindow(GetDlgItem(window_, id), left, top, width, height, TRUE);
}

bool TCrashDialog::ItemChecked(int id) const { return IsDlgButtonChecked(window_, id) == BST_CHECKED; }

INT_PTR TCrashDialog::SetLinkCursor(const RECT& link, LPCWSTR cursor) const {
    POINT point;
    GetCursorPos(&point);
    ScreenToClient(window_, &point);
    // Returning FALSE outside the link lets the dialog manager set its usual cursor.
    if (!PtInRect(&link, point)) return FALSE;
    SetCursor(LoadCursorW(nullptr, cursor));
    // The message result TRUE tells the system the cursor is set, so it does not reset it.
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

INT_PTR TCrashDialog::PaintCaption(UINT message, WPARAM wParam, LPARAM lParam, const std::string& caption) {
    if (!frame_.ColouredStyle) return FALSE;
    // The system draws the frame first; the strip goes over its caption.
    const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
    PaintDialogCaption(frame_, message, wParam, caption, window_, fonts_.Get(fonts_.CaptionFont));
    SetWindowLongPtrW(window_, DWLP_MSGRESULT, result);
    return TRUE;
}

INT_PTR CALLBACK TCrashDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_INITDIALOG find no object and return FALSE below.
    auto* dialog = reinterpret_cast<TCrashDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<TCrashDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->window_ = window;
    }
    if (!dialog) return FALSE;
    try {
        if (TDialogTimers::IsInputMessage(message)) dialog->timers_.ResetIdle();
        // Timer ticks the timers consume return TRUE and never reach HandleMessage.
        if (message == WM_TIMER && dialog->timers_.OnTimer(window, wParam, dialog->frame_.Topmost)) return TRUE;
        const INT_PTR result = dialog->HandleMessage(message, wParam, lParam);
        // The timers are stopped after the page's own WM_DESTROY handling, while the window handle
        // is still valid.
        if (message == WM_DESTROY) {
            dialog->timers_.StopAutoClose(window);
            dialog->timers_.StopKeepInFront(window);
        }
        // WM_NCDESTROY is the window's last message. Clearing window_ here tells owners such as
        // TDetailPage that there is nothing left to destroy.
        if (message == WM_NCDESTROY) dialog->window_ = nullptr;
        return result;
    } catch (...) {
        framework::Application().HandleException(std::current_exception());
        return FALSE;
    }
}

}  // namespace crashreport
