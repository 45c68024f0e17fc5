#include "crashreport/dialogs/ESendProgressDialog.h"

#include "crashreport/dialogs/ECrashDialog.h"
#include "crashreport/dialogs/EDialogGeometry.h"
#include "crashreport/dialogs/ETransparentBitmap.h"
#include "framework/CodePage.h"
#include "framework/Thread.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace crashreport {
namespace {

constexpr int kProgressBar = 101;
// The close request that the view's Close sends.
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

class TSendDialog : public TCrashDialog {
public:
    TSendDialog(const TRavelinModuleOptions& options, SendDialogState& state, bool centred, bool modeless,
                RECT workArea)
        : TCrashDialog(options), state_(state), centred_(centred), modeless_(modeless), workArea_(workArea) {}

protected:
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_INITDIALOG:
            Initialize();
            return TRUE;
        case WM_SETFOCUS:
            state_.Shown = true;
            return FALSE;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window_, &paint);
            DrawTransparentBitmap(dc, static_cast<HBITMAP>(picture_.get()), 8, 8, 32, 32);
            EndPaint(window_, &paint);
            // A dialog on a thread of its own may never get the keyboard
            // focus (under Wine it does not): painted, it is on screen.
            state_.Shown = true;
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
            state_.Window.compare_exchange_strong(own, nullptr);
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
        SetItemFont(kSendProgressStatusLine, fonts_.Get(fonts_.MessageFont));
        SendDlgItemMessageW(window_, kProgressBar, PBM_SETRANGE32, 0, 100);
        state_.Window = window_;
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

    SendDialogState& state_;
    bool centred_;
    bool modeless_;
    RECT workArea_;
    framework::UniqueGdiObject picture_;
};

// The dialog run modally on a thread of its own, with its own copy of the
// options, so it depends on nothing the sending code may free.
class TSendDialogThread : public framework::TThread {
public:
    TSendDialogThread(const TRavelinModuleOptions& options, SendDialogState& state, bool centred, RECT workArea)
        : options_(""), state_(state), centred_(centred), workArea_(workArea) {
        options_.Assign(options);
    }

protected:
    void Execute() override {
        RegisterDialogControls();
        TSendDialog dialog(options_, state_, centred_, false, workArea_);
        dialog.RunModal(L"RV_SERVER");
        state_.Ended = true;
    }

private:
    TRavelinModuleOptions options_;
    SendDialogState& state_;
    bool centred_;
    RECT workArea_;
};

// The send-progress dialog of the process: the state it shares with the
// senders, the modeless dialog of the raising-thread case or the thread the
// dialog runs on otherwise; the view of the send that opened it.
class TSendProgressDialog : public TSendProgressView {
public:
    TSendProgressView* Show(const TSendProgressRequest& request);
    HWND Window() const { return state_.Window; }
    void ProcessMessages();

    void SetText(const std::string& text) override {
        ProcessMessages();
        const std::wstring wide = framework::Cp936ToWide(text);
        SendToControl(kSendProgressStatusLine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        ProcessMessages();
    }

    void SetPosition(int percent) override {
        ProcessMessages();
        SendToControl(kProgressBar, PBM_SETPOS, static_cast<WPARAM>(std::clamp(percent, 0, 100)), 0);
        ProcessMessages();
    }

    void Close() override {
        ProcessMessages();
        SendToDialog(kCloseRequest, 0, 0);
        if (state_.SameThread) {
            modeless_.reset();
        } else if (state_.Window.load()) {
            WaitUntil([this] { return state_.Ended.load(); }, kShowLimitMs);
        }
        ProcessMessages();
    }

private:
    // Sends to the dialog without waiting forever on a dialog thread that
    // hangs.
    void SendToDialog(UINT message, WPARAM wParam, LPARAM lParam) {
        HWND window = state_.Window;
        if (!window) return;
        DWORD_PTR result = 0;
        // A dialog that does not answer in time loses this update; the send
        // goes on regardless.
        SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageLimitMs, &result);
    }

    void SendToControl(int control, UINT message, WPARAM wParam, LPARAM lParam) {
        HWND window = state_.Window;
        if (!window) return;
        DWORD_PTR result = 0;
        SendMessageTimeoutW(GetDlgItem(window, control), message, wParam, lParam, SMTO_ABORTIFHUNG,
                            kMessageLimitMs, &result);
    }

    // Waits in steps of 50 ms until `done` or the limit, handling the
    // calling thread's messages meanwhile in the raising-thread case.
    template <typename Done>
    bool WaitUntil(Done done, DWORD limitMs) {
        const ULONGLONG deadline = GetTickCount64() + limitMs;
        while (!done()) {
            if (GetTickCount64() >= deadline) return false;
            ProcessMessages();
            Sleep(kPollMs);
        }
        return true;
    }

    // A dialog thread that did not end when its dialog was closed (it hangs)
    // is kept until it has.
    void RetireThread() {
        if (thread_ && !thread_->Finished()) retired_.push_back(std::move(thread_));
        thread_.reset();
        std::erase_if(retired_, [](const std::unique_ptr<TSendDialogThread>& thread) { return thread->Finished(); });
    }

    SendDialogState state_;
    std::unique_ptr<TSendDialog> modeless_;
    std::unique_ptr<TSendDialogThread> thread_;
    std::vector<std::unique_ptr<TSendDialogThread>> retired_;
};

TSendProgressView* TSendProgressDialog::Show(const TSendProgressRequest& request) {
    state_.Window = nullptr;
    state_.Shown = false;
    state_.Ended = false;
    state_.SameThread = request.HandlingInSameThread;
    modeless_.reset();
    RetireThread();

    const auto& values = request.Options.values();
    if (!HasOption(values.SendOptions, send_options::kShowSendDialog) ||
        !SendingConfigured(values) || !request.IsGUIApplication) {
        return nullptr;
    }
    if (request.HandlingInSameThread) {
        RegisterDialogControls();
        modeless_ = std::make_unique<TSendDialog>(request.Options, state_, request.Centred, true,
                                                  request.DialogWorkArea);
        if (!modeless_->CreateModeless(L"RV_SERVER")) {
            modeless_.reset();
            return nullptr;
        }
        ShowWindow(modeless_->Window(), SW_SHOW);
    } else {
        thread_ = std::make_unique<TSendDialogThread>(request.Options, state_, request.Centred,
                                                      request.DialogWorkArea);
        SetThreadPriority(thread_->Handle(), THREAD_PRIORITY_HIGHEST);
        thread_->Start();
    }
    // Bounded: a dialog that cannot be displayed must not hold the send.
    WaitUntil([this] { return state_.Shown.load() || state_.Ended.load(); }, kShowLimitMs);
    if (state_.Window.load() == nullptr) return nullptr;
    return this;
}

void TSendProgressDialog::ProcessMessages() {
    if (!state_.SameThread) return;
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

// Made once and never destroyed: a dialog thread may still be ending as the
// process exits.
TSendProgressDialog& SendProgressDialog() {
    static TSendProgressDialog& dialog = *new TSendProgressDialog;
    return dialog;
}

}  // namespace

TSendProgressView* ShowSendProgress(const TSendProgressRequest& request) { return SendProgressDialog().Show(request); }

HWND SendProgressWindow() { return SendProgressDialog().Window(); }

void ProcessSendMessages() { SendProgressDialog().ProcessMessages(); }

}  // namespace crashreport
