#include "crashreport/dialogs/ESendProgressDialog.h"

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/ETransparentBitmap.h"
#include "crashreport/send/ESendProgress.h"
#include "framework/CodePage.h"
#include "framework/Thread.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace crashreport {
namespace {

constexpr int kStatusLine = 100;
constexpr int kProgressBar = 101;
// The close request that CloseSendProgress sends.
constexpr UINT kCloseRequest = WM_USER + 1234;
constexpr DWORD kShowLimitMs = 5000;
constexpr DWORD kMessageLimitMs = 2000;
constexpr DWORD kPollMs = 50;

// What the sending code and the dialog share; cleared each time the dialog
// is requested. Only these atomics cross threads.
struct SendDialogState {
    std::atomic<HWND> Window{nullptr};
    std::atomic<bool> Shown{false};
    // The dialog call has returned (or never got a window).
    std::atomic<bool> Ended{false};
    std::atomic<bool> SameThread{false};
};

SendDialogState& State() {
    static SendDialogState state;
    return state;
}

class TSendDialog : public TCrashDialog {
public:
    TSendDialog(const TRavelinModuleOptions& options, bool centred, bool modeless, RECT workArea)
        : TCrashDialog(options), centred_(centred), modeless_(modeless), workArea_(workArea) {}

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_INITDIALOG:
            Initialize();
            return TRUE;
        case WM_SETFOCUS:
            State().Shown = true;
            return FALSE;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            DrawTransparentBitmap(dc, static_cast<HBITMAP>(picture_.get()), 8, 8, 32, 32);
            EndPaint(window_, &paint);
            // A dialog on a thread of its own may never get the keyboard
            // focus (under Wine it does not): painted, it is on screen.
            State().Shown = true;
            return TRUE;
        }
        case WM_NCPAINT:
        case WM_NCACTIVATE:
            return PaintCaption(message, wParam, lParam, Text(txSendDialogCaption));
        case kCloseRequest:
            if (modeless_) {
                DestroyWindow(window_);
            } else {
                EndDialog(window_, IDOK);
            }
            return TRUE;
        case WM_DESTROY: {
            HWND own = window_;
            State().Window.compare_exchange_strong(own, nullptr);
            return FALSE;
        }
        default:
            return FALSE;
        }
    }

private:
    void Initialize() {
        PrepareDialogWindow(window_, frame_, !centred_);
        fonts_ = CreateDialogFonts(window_);
        picture_ = LoadDialogBitmap(L"RV_SEND");
        SetWindowTextW(window_, framework::Cp936ToWide(Text(txSendDialogCaption)).c_str());
        SetItemFont(kStatusLine, fonts_.Get(fonts_.MessageFont));
        SendDlgItemMessageW(window_, kProgressBar, PBM_SETRANGE32, 0, 100);
        State().Window = window_;
        if (centred_) {
            CentreWindowInRect(window_, workArea_);
            timers_.StartKeepInFront(window_);
        } else {
            RECT rect;
            GetWindowRect(window_, &rect);
            SetWindowPos(window_, nullptr, workArea_.right - (rect.right - rect.left),
                         workArea_.bottom - (rect.bottom - rect.top), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    bool centred_;
    bool modeless_;
    RECT workArea_;
    framework::UniqueGdiObject picture_;
};

// The dialog run modally on a thread of its own, with its own copy of the
// options, so it depends on nothing the sending code may free.
class TSendDialogThread : public framework::TThread {
public:
    TSendDialogThread(const TRavelinModuleOptions& options, bool centred, RECT workArea)
        : options_(""), centred_(centred), workArea_(workArea) {
        options_.Assign(options);
    }

protected:
    void Execute() override {
        RegisterDialogControls();
        TSendDialog dialog(options_, centred_, false, workArea_);
        dialog.RunModal(L"RV_SERVER");
        State().Ended = true;
    }

private:
    TRavelinModuleOptions options_;
    bool centred_;
    RECT workArea_;
};

// The modeless dialog of the raising-thread case, alive until it is closed.
std::unique_ptr<TSendDialog>& ModelessDialog() {
    static std::unique_ptr<TSendDialog> dialog;
    return dialog;
}

// Sends to the dialog without waiting forever on a dialog thread that hangs.
void SendToDialog(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = State().Window;
    if (!window) return;
    DWORD_PTR result = 0;
    // A dialog that does not answer in time loses this update; the send
    // goes on regardless.
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageLimitMs, &result);
}

void SendToControl(int control, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = State().Window;
    if (!window) return;
    DWORD_PTR result = 0;
    SendMessageTimeoutW(GetDlgItem(window, control), message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageLimitMs,
                        &result);
}

// Waits in steps of 50 ms until `done` or the limit, handling the calling
// thread's messages meanwhile in the raising-thread case.
template <typename Done>
bool WaitUntil(Done done, DWORD limitMs) {
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!done()) {
        if (GetTickCount64() >= deadline) return false;
        ProcessSendMessages();
        Sleep(kPollMs);
    }
    return true;
}

// The dialog as the senders see it, registered while it is open.
class TSendProgressDialogView : public TSendProgressView {
public:
    void SetText(const std::string& text) override {
        ProcessSendMessages();
        const std::wstring wide = framework::Cp936ToWide(text);
        SendToControl(kStatusLine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        ProcessSendMessages();
    }

    void SetPosition(int percent) override {
        ProcessSendMessages();
        SendToControl(kProgressBar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
        ProcessSendMessages();
    }

    void Close() override {
        SetSendProgressView(nullptr);
        ProcessSendMessages();
        SendToDialog(kCloseRequest, 0, 0);
        if (State().SameThread) {
            ModelessDialog().reset();
        } else if (State().Window.load()) {
            WaitUntil([] { return State().Ended.load(); }, kShowLimitMs);
        }
        ProcessSendMessages();
    }
};

TSendProgressDialogView& DialogView() {
    static TSendProgressDialogView view;
    return view;
}

}  // namespace

bool ShowSendProgress(const TSendProgressRequest& request) {
    SendDialogState& state = State();
    state.Window = nullptr;
    state.Shown = false;
    state.Ended = false;
    state.SameThread = request.HandlingInSameThread;
    ModelessDialog().reset();

    const auto& values = request.Options.values();
    if (!HasOption(values.SendOptions, send_options::kShowSendDialog) ||
        (values.EmailSendMode == 0 && values.WebSendMode == 0) || !request.IsGUIApplication) {
        return false;
    }
    if (request.HandlingInSameThread) {
        RegisterDialogControls();
        auto& dialog = ModelessDialog();
        dialog = std::make_unique<TSendDialog>(request.Options, request.Centred, true, request.DialogWorkArea);
        if (!dialog->CreateModeless(L"RV_SERVER")) {
            dialog.reset();
            return false;
        }
        ShowWindow(dialog->Window(), SW_SHOW);
    } else {
        auto* thread = new TSendDialogThread(request.Options, request.Centred, request.DialogWorkArea);
        thread->FreeOnTerminate = true;
        SetThreadPriority(thread->Handle(), THREAD_PRIORITY_HIGHEST);
        thread->Start();
    }
    // Bounded: a dialog that cannot be displayed must not hold the send.
    WaitUntil([&] { return state.Shown.load() || state.Ended.load(); }, kShowLimitMs);
    if (state.Window.load() == nullptr) return false;
    SetSendProgressView(&DialogView());
    return true;
}

HWND SendProgressWindow() { return State().Window; }

void ProcessSendMessages() {
    if (!State().SameThread) return;
    MSG message;
    std::optional<WPARAM> quit;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = message.wParam;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The program's own loop still has to see its quit request.
    if (quit) PostQuitMessage(static_cast<int>(*quit));
}

}  // namespace crashreport
