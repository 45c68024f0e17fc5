/*
 * Holds the process-wide application object and moves work from other threads through a hidden
 * window. Initialize records the main thread and creates that window. Synchronize sends it
 * WM_SYNCHRONIZE and blocks, while Queue stores calls in queuedCalls_ and posts WM_QUEUED_CALLS.
 * UtilityWindowProc then runs the calls on the main thread. Exceptions from queued calls and from
 * Windows frames end in HandleException, which uses the installed handler or a message box.
 */
#include "framework/Application.h"

#include "framework/CodePage.h"
#include "framework/Form.h"
#include "framework/UnhandledFaultFrame.h"
#include "framework/Win32Error.h"

#include <commctrl.h>
#include <objbase.h>

namespace framework {
namespace {

constexpr UINT WM_SYNCHRONIZE = WM_APP + 0x100;
// Posted when the first call enters an empty queue.
constexpr UINT WM_QUEUED_CALLS = WM_APP + 0x101;
constexpr wchar_t kUtilityClass[] = L"AldenforApplication";

// Lives on the sending thread's stack; SendMessageW does not return until the window procedure has
// run the call, so both pointers stay valid.
struct SynchronizedCall {
    const std::function<void()>* call;
    std::exception_ptr error;
};

}  // namespace

TApplication& Application() {
    static TApplication application;
    return application;
}

void TApplication::Initialize() {
    mainThreadId_ = GetCurrentThreadId();
    // MSXML and the shell's link objects are apartment-threaded COM objects
    // used from the main thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE, returned when COM is already initialized on this thread, is not FAILED and passes.
    if (FAILED(com)) throw Win32Error("CoInitializeEx", "", static_cast<DWORD>(com));

    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = UtilityWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kUtilityClass;
    if (!RegisterClassExW(&windowClass)) throw Win32Error("RegisterClassExW", "application window");
    // A hidden top-level window rather than a message-only one, so that it
    // can own the forms when the main form is not on the taskbar.
    utilityWindow_ = CreateWindowExW(0, kUtilityClass, Title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                     nullptr, windowClass.hInstance, nullptr);
    if (!utilityWindow_) throw Win32Error("CreateWindowExW", "application window");
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    TForm* created = form.get();
    forms_.push_back(std::move(form));
    if (!mainForm_) mainForm_ = created;
    // When MainFormOnTaskBar is set, the main form gets no owner and its own taskbar button, and
    // every other form is owned by OwnerWindow(). When it is false, every form, the main one
    // included, is owned by the hidden window.
    created->CreateHandle(created == mainForm_ && MainFormOnTaskBar ? nullptr : OwnerWindow(),
                          created == mainForm_ && MainFormOnTaskBar);
    created->DoCreate();
}

HWND TApplication::MainFormHandle() const { return mainForm_ ? mainForm_->Handle() : nullptr; }

HWND TApplication::OwnerWindow() const {
    if (MainFormOnTaskBar && mainForm_ && mainForm_->Handle()) return mainForm_->Handle();
    return utilityWindow_;
}

void TApplication::Run() {
    if (terminated_) return;
    if (mainForm_) mainForm_->Show();
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; either of these, or terminated_ set by a
    // handler, ends the loop.
    while (!terminated_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Set on every exit, so a second Run returns at once.
    terminated_ = true;
}

void TApplication::Terminate() {
    if (terminated_) return;
    terminated_ = true;
    PostQuitMessage(0);
}

void TApplication::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT taken here would never reach Run's GetMessageW, so it is recorded in
        // terminated_ instead.
        if (message.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Synchronize(const std::function<void()>& call) {
    // Runs inline on the main thread, and before Initialize has created the window.
    if (GetCurrentThreadId() == mainThreadId_ || !utilityWindow_) {
        call();
        return;
    }
    SynchronizedCall pending{&call, nullptr};
    // Blocks until the main thread dispatches the message; while the main thread pumps no
    // messages, this thread waits.
    SendMessageW(utilityWindow_, WM_SYNCHRONIZE, 0, reinterpret_cast<LPARAM>(&pending));
    if (pending.error) std::rethrow_exception(pending.error);
}

void TApplication::Queue(const void* owner, std::function<void()> call) {
    if (GetCurrentThreadId() == mainThreadId_ || !utilityWindow_) {
        try {
            call();
        } catch (...) {
            HandleException(std::current_exception());
        }
        return;
    }
    // A wake-up is posted only when Add reports that the queue was empty, so one WM_QUEUED_CALLS
    // runs a whole burst of calls.
    if (queuedCalls_.Add(owner, std::move(call)) && !PostMessageW(utilityWindow_, WM_QUEUED_CALLS, 0, 0)) {
        // The main thread's message queue is full: the calls wait for the
        // next synchronised call, or the next queued one's wake-up.
        queuedCalls_.WakeUpLost();
    }
}

void TApplication::RemoveQueuedCalls(const void* owner) { queuedCalls_.Remove(owner); }

void TApplication::RunQueuedCalls() {
    queuedCalls_.RunAll([this](std::exception_ptr error) { HandleException(error); });
}

LRESULT CALLBACK TApplication::UtilityWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const TUnhandledFaultFrame faults;
    if (message == WM_QUEUED_CALLS) {
        Application().RunQueuedCalls();
        return 0;
    }
    if (message == WM_SYNCHRONIZE) {
        auto* pending = reinterpret_cast<SynchronizedCall*>(lParam);
        // Queued calls run before the synchronised one. This keeps the promised order and also
        // runs calls whose wake-up could not be posted.
        Application().RunQueuedCalls();
        try {
            (*pending->call)();
        } catch (...) {
            // No exception may cross the window procedure, so it is stored for Synchronize to
            // rethrow.
            pending->error = std::current_exception();
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TApplication::ExceptionHandler TApplication::SetExceptionHandler(ExceptionHandler handler) {
    return std::exchange(exceptionHandler_, std::move(handler));
}

void TApplication::HandleException(std::exception_ptr exception) noexcept {
    try {
        if (exceptionHandler_) {
            exceptionHandler_(exception);
        } else {
            ShowException(exception);
        }
    } catch (...) {
        // Nothing is left to report a failing handler to; the frame that
        // called us must return normally to Windows.
    }
}

void TApplication::ShowException(std::exception_ptr exception) {
    ShowMessageBox(ExceptionText(exception), Title, MB_OK | MB_ICONSTOP);
}

int TApplication::ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
    // Only the main thread gets the main form as owner; other threads show an unowned box.
    HWND owner = GetCurrentThreadId() == mainThreadId_ ? MainFormHandle() : nullptr;
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

std::wstring ExceptionText(std::exception_ptr exception) {
    try {
        // A null exception_ptr and any exception not derived from std::exception both end in
        // "Unknown error"; what() is read as UTF-8.
        if (exception) std::rethrow_exception(exception);
    } catch (const std::exception& error) {
        return Utf8ToWide(error.what());
    } catch (...) {
    }
    return L"Unknown error";
}

}  // namespace framework
