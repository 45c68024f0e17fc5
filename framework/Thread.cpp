#include "framework/Thread.h"

#include "framework/Application.h"
#include "framework/Win32Error.h"

namespace framework {

TThread::TThread() {
    running_.reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    if (!running_) throw Win32Error("CreateEventW", "thread pause event");
    handle_.reset(CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &threadId_));
    if (!handle_) throw Win32Error("CreateThread", "");
}

TThread::~TThread() {
    // A thread that was never started must not run into a destroyed object.
    if (!started_ && handle_) TerminateThread(handle_.get(), 0);
}

void TThread::Start() {
    if (started_) return;
    started_ = true;
    if (ResumeThread(handle_.get()) == static_cast<DWORD>(-1)) throw Win32Error("ResumeThread", "");
}

void TThread::Terminate() {
    terminated_ = true;
    SetEvent(running_.get());
}

void TThread::Pause() {
    pauseRequested_ = true;
    ResetEvent(running_.get());
}

void TThread::Resume() {
    pauseRequested_ = false;
    SetEvent(running_.get());
}

void TThread::WaitWhilePaused() {
    // The flag is checked again after every wake-up: a Pause() may have set
    // it just before resetting the event.
    while (pauseRequested_ && !terminated_) WaitForSingleObject(running_.get(), INFINITE);
}

DWORD TThread::WaitFor() {
    HANDLE handle = handle_.get();
    while (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0) {
        MSG message;
        // Peeking dispatches the sent messages (the synchronised calls).
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
    DWORD exitCode = 0;
    GetExitCodeThread(handle, &exitCode);
    return exitCode;
}

bool TThread::StopAndWait(DWORD milliseconds) {
    // A FreeOnTerminate thread closes its own handle as it ends: the wait is
    // on a handle of our own.
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
        throw Win32Error("DuplicateHandle", "thread handle");
    }
    const UniqueKernelHandle thread(own);
    Terminate();
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
        const DWORD result = MsgWaitForMultipleObjects(1, &own, FALSE, left, QS_SENDMESSAGE);
        if (result == WAIT_OBJECT_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        // Peeking dispatches the sent messages (the synchronised calls).
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

void TThread::Synchronize(const std::function<void()>& call) { Application().Synchronize(call); }

void TThread::Queue(std::function<void()> call) {
    queued_ = true;
    Application().Queue(this, std::move(call));
}

DWORD WINAPI TThread::ThreadProc(void* parameter) {
    auto* thread = static_cast<TThread*>(parameter);
    try {
        thread->Execute();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    try {
        if (thread->OnTerminate) thread->Synchronize(thread->OnTerminate);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    if (thread->queued_) Application().RemoveQueuedCalls(thread);
    const bool freeOnTerminate = thread->FreeOnTerminate;
    thread->finished_ = true;
    if (freeOnTerminate) delete thread;
    return 0;
}

}  // namespace framework
