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
// with new and must not be touched once it may have ended: OnTerminate is
// the owner's last chance to forget it.
class TThread {
public:
    TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    void Start();
    // Asks Execute() to stop at its next check of Terminated(); releases a
    // paused thread.
    void Terminate();
    // Waits for the thread to end, handling messages sent to this thread
    // meanwhile so that a Synchronize() from the thread cannot deadlock.
    DWORD WaitFor();
    // Terminate(), then waits at most `milliseconds` for the thread to end,
    // handling sent messages as WaitFor() does; true when it has ended. Safe
    // on a running FreeOnTerminate thread: the object may be gone when this
    // returns, and must not be touched afterwards.
    bool StopAndWait(DWORD milliseconds);

    // Asks the thread to hold still at its next safe point (a place where
    // it holds no lock and has no half-done work: see WaitWhilePaused) until
    // Resume(). Unlike SuspendThread this never stops the thread inside the
    // heap, a loader lock or a half-written file. Both return at once.
    void Pause();
    void Resume();
    bool Paused() const { return pauseRequested_; }

    HANDLE Handle() const { return handle_.get(); }
    DWORD ThreadID() const { return threadId_; }
    bool Finished() const { return finished_; }

    // The routine every TThread's system thread starts in, with the object
    // as its parameter: tells this class's threads from others.
    static LPTHREAD_START_ROUTINE Routine() { return ThreadProc; }

    bool FreeOnTerminate = false;
    // Runs on the main thread after Execute() has returned and before a
    // FreeOnTerminate thread deletes itself.
    std::function<void()> OnTerminate;

protected:
    virtual void Execute() = 0;
    bool Terminated() const { return terminated_; }
    // Runs `call` on the main thread and waits for it.
    void Synchronize(const std::function<void()>& call);
    // Runs `call` on the main thread later, without waiting for it: in
    // order with the thread's other queued and synchronised calls. Calls
    // still waiting when Execute() has returned (and OnTerminate has run)
    // never run, so a call may rely on what lives as long as the thread.
    void Queue(std::function<void()> call);

    bool PauseRequested() const { return pauseRequested_; }
    // Called by Execute() at its safe points: blocks while a pause is
    // requested (until Resume() or Terminate()).
    void WaitWhilePaused();

private:
    static DWORD WINAPI ThreadProc(void* parameter);

    UniqueKernelHandle handle_;
    UniqueKernelHandle running_;  // manual-reset event, reset while paused
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> pauseRequested_{false};
    bool started_ = false;
    // Set by the thread itself once it has queued a call: only then has it
    // calls to remove as it ends.
    bool queued_ = false;
};

}  // namespace framework
