#pragma once

#include "framework/QueuedCalls.h"

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace framework {

class TForm;

// The process's application object: owns the forms, runs the message loop,
// carries calls from other threads onto the main thread and is the one place
// where exceptions that reach a Windows frame (window, dialog or thread
// procedure) are handed over.
class TApplication {
public:
    using ExceptionHandler = std::function<void(std::exception_ptr)>;

    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Prepares COM, the common controls and the window that receives calls
    // from other threads. Call once, on the main thread, before any form.
    void Initialize();

    // The main form gets its own taskbar button instead of a hidden owner.
    bool MainFormOnTaskBar = false;
    // Caption of the application's message boxes.
    std::wstring Title;

    // Creates a form; the first one created becomes the main form, whose
    // closing ends the message loop.
    template <typename Form, typename... Args>
    Form* CreateForm(Args&&... args) {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        Form* result = form.get();
        AdoptForm(std::move(form));
        return result;
    }

    // Shows the main form and runs the message loop until Terminate().
    void Run();
    // Ends the message loop after the current message.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Handles every message waiting for the calling thread.
    void ProcessMessages();

    TForm* MainForm() const { return mainForm_; }
    HWND MainFormHandle() const;
    // Owner for top-level windows: the main form, or the hidden application
    // window while the main form is not on the taskbar.
    HWND OwnerWindow() const;
    DWORD MainThreadId() const { return mainThreadId_; }

    // Runs `call` on the main thread and waits for it; an exception it throws
    // is rethrown in the calling thread. Calls queued before it run first.
    void Synchronize(const std::function<void()>& call);
    // Runs `call` on the main thread later, without waiting for it (at once
    // on the main thread itself): queued calls run in the order they came,
    // before any later synchronised call, and an exception one throws goes
    // to HandleException. `owner` names whose call it is, for
    // RemoveQueuedCalls.
    void Queue(const void* owner, std::function<void()> call);
    // Forgets the owner's queued calls that have not run yet: they never
    // will. On return none of them is running (on the main thread, unless
    // inside one).
    void RemoveQueuedCalls(const void* owner);

    // Entry point for exceptions caught at a Windows frame; never throws.
    void HandleException(std::exception_ptr exception) noexcept;
    // Replaces the default handler (a message box with the error text);
    // returns the previous one.
    ExceptionHandler SetExceptionHandler(ExceptionHandler handler);
    // The default handling: the exception's text in an error message box.
    void ShowException(std::exception_ptr exception);

    int ShowMessageBox(const std::wstring& text, const std::wstring& caption, UINT flags);

private:
    friend TApplication& Application();
    TApplication() = default;
    void RunQueuedCalls();
    void AdoptForm(std::unique_ptr<TForm> form);
    static LRESULT CALLBACK UtilityWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    HWND utilityWindow_ = nullptr;
    DWORD mainThreadId_ = 0;
    bool terminated_ = false;
    ExceptionHandler exceptionHandler_;
    QueuedCalls queuedCalls_;
};

TApplication& Application();

// The text of an exception for the user, UTF-16.
std::wstring ExceptionText(std::exception_ptr exception);

}  // namespace framework
