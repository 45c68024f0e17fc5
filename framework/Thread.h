#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <atomic>
#include <functional>

namespace framework {

// A thread of the program, on CreateThread (other code may hook thread
// creation in our import table, so no other thread API is used). It is
// created suspended; Start() lets it run Execute(). With FreeOnTerminate the
// object deletes itself when Execute() returns, so it must have been made
// with new and must not be touched once it may have ended.
class TThread {
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    void Start();
    // Asks Execute() to stop at its next check of Terminated().
    void Terminate() { terminated_ = true; }
    // Waits for the thread to end, handling messages sent to this thread
    // meanwhile so that a Synchronize() from the thread cannot deadlock.
    DWORD WaitFor();

    HANDLE Handle() const { return handle_.get(); }
    DWORD ThreadID() const { return threadId_; }
    bool Finished() const { return finished_; }

    bool FreeOnTerminate = false;

protected:
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_; }
    // Runs `call` on the main thread and waits for it.
    void Synchronize(const std::function<void()>& call);

private:
    static DWORD WINAPI ThreadProc(void* parameter);

    UniqueKernelHandle handle_;
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool started_ = false;
};

}  // namespace framework
