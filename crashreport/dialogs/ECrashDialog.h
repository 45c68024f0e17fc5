#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/dialogs/EDialogFonts.h"
#include "crashreport/dialogs/EDialogFrame.h"
#include "crashreport/dialogs/EDialogTimers.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace crashreport {

// Registers the common controls the templates use (their list, tab and
// progress controls fail to create without it).
void RegisterDialogControls();
// The rich-edit library for the report pages, loaded while the handle lives.
framework::UniqueModule LoadRichEditLibrary();

// A bitmap of the reporter's resources by name; empty when it is missing.
framework::UniqueGdiObject LoadDialogBitmap(const wchar_t* name);

// One crash dialog built from a template of the reporter's resources. The
// object lives on the caller's stack while its window exists; the window
// procedure reaches it through the dialog's user data. No exception leaves
// the window procedure: it goes to the application's exception handler.
class TCrashDialog {
public:
    TCrashDialog(const TCrashDialog&) = delete;
    TCrashDialog& operator=(const TCrashDialog&) = delete;
    virtual ~TCrashDialog() = default;

    // Runs the dialog modally on the calling thread; -1 when it could not be
    // created (a missing template, no desktop).
    INT_PTR RunModal(const wchar_t* templateName, HWND owner = nullptr);
    // Creates the dialog modeless in the calling thread, which must pump its
    // messages; nullptr when it could not be created.
    HWND CreateModeless(const wchar_t* templateName, HWND owner = nullptr);

    HWND Window() const { return window_; }

protected:
    explicit TCrashDialog(const TRavelinModuleOptions& options);

    // The dialog procedure's answer for one message; FALSE leaves it to the
    // dialog manager. The timers and the idle count are served before, and
    // both timers stop when the window is destroyed.
    virtual INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Message text `id` of the options.
    std::string Text(uint8_t id) const { return options_.GetExpandedText(id); }
    // Sets a control's text from 8-bit text in code page 936.
    void SetItemText(int id, const std::string& text) const;
    void SetItemFont(int id, HFONT font) const;
    void ShowItem(int id, bool visible) const;
    void MoveItem(int id, int left, int top, int width, int height) const;
    bool ItemChecked(int id) const;
    // Answers WM_SETCURSOR with `cursor` while the mouse is over `link`
    // (client coordinates; empty when there is none); FALSE elsewhere.
    INT_PTR SetLinkCursor(const RECT& link, LPCWSTR cursor = IDC_HAND) const;
    // Answers WM_NCPAINT / WM_NCACTIVATE with the painted caption in the
    // coloured style; FALSE otherwise.
    INT_PTR PaintCaption(UINT message, WPARAM wParam, LPARAM lParam, const std::string& caption);

    const TRavelinModuleOptions& options_;
    TDialogFrame frame_;
    TDialogFonts fonts_;
    TDialogTimers timers_;
    HWND window_ = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

}  // namespace crashreport
