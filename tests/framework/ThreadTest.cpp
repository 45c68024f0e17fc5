#include "framework/Application.h"
#include "framework/Thread.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace framework {
namespace {

class CountingThread : public TThread {
public:
    explicit CountingThread(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~CountingThread() override {
        if (destroyed_) *destroyed_ = true;
    }

    std::atomic<int> count{0};
    // Set after every iteration, and when the thread reaches its safe point
    // with a pause asked.
    UniqueKernelHandle iterated{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    UniqueKernelHandle holding{CreateEventW(nullptr, TRUE, FALSE, nullptr)};

protected:
    void Execute() override {
        while (!Terminated()) {
            if (PauseRequested()) SetEvent(holding.get());
            WaitWhilePaused();
            ++count;
            SetEvent(iterated.get());
            Sleep(1);
        }
    }

private:
    std::atomic<bool>* destroyed_;
};

void WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i) {
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        Sleep(1);
    }
}

TEST(ThreadTest, PauseHoldsTheThreadAtItsSafePointUntilResumeOrTerminate) {
    // A running thread iterates every few milliseconds: this window would
    // see it many times over.
    constexpr DWORD kWindowMs = 500;
    CountingThread thread;
    thread.Start();
    ASSERT_EQ(WaitForSingleObject(thread.iterated.get(), kWindowMs), WAIT_OBJECT_0) << "not seen running";
    thread.Pause();
    EXPECT_TRUE(thread.Paused());
    ASSERT_EQ(WaitForSingleObject(thread.holding.get(), 10000), WAIT_OBJECT_0) << "never reached its safe point";
    ResetEvent(thread.iterated.get());
    const int held = thread.count;
    EXPECT_EQ(WaitForSingleObject(thread.iterated.get(), kWindowMs), WAIT_TIMEOUT) << "iterated while paused";
    EXPECT_EQ(thread.count, held);

    thread.Resume();
    EXPECT_EQ(WaitForSingleObject(thread.iterated.get(), 10000), WAIT_OBJECT_0) << "not seen running again";
    EXPECT_GT(thread.count, held);

    thread.Pause();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(ThreadTest, OnTerminateRunsOnTheMainThreadBeforeTheThreadFreesItself) {
    testing_support::InitializeApplication();
    std::atomic<bool> destroyed{false};
    auto* thread = new CountingThread(&destroyed);
    thread->FreeOnTerminate = true;
    DWORD terminateThreadId = 0;
    bool destroyedBeforeOnTerminate = true;
    thread->OnTerminate = [&] {
        terminateThreadId = GetCurrentThreadId();
        destroyedBeforeOnTerminate = destroyed;
    };
    thread->Start();
    thread->Terminate();
    WaitUntil([&] { return destroyed.load(); });
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(terminateThreadId, GetCurrentThreadId());
    EXPECT_FALSE(destroyedBeforeOnTerminate);
}

// Ends only when released, whatever Terminate() says; a synchronised call
// on its way out, when asked.
class StubbornThread : public TThread {
public:
    UniqueKernelHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool synchronizeOnExit = false;
    std::atomic<bool> synchronized{false};

protected:
    void Execute() override {
        WaitForSingleObject(release.get(), INFINITE);
        if (synchronizeOnExit) Synchronize([this] { synchronized = true; });
    }
};

TEST(ThreadTest, StopAndWaitEndsAFreeOnTerminateThreadAndHandlesItsLastCalls) {
    testing_support::InitializeApplication();
    std::atomic<bool> destroyed{false};
    auto* thread = new CountingThread(&destroyed);
    thread->FreeOnTerminate = true;
    bool onTerminateRan = false;
    thread->OnTerminate = [&] { onTerminateRan = true; };
    thread->Start();
    // Paused: Terminate() releases it.
    thread->Pause();
    EXPECT_TRUE(thread->StopAndWait(10000));
    EXPECT_TRUE(onTerminateRan);
    WaitUntil([&] { return destroyed.load(); });
    EXPECT_TRUE(destroyed);
}

TEST(ThreadTest, StopAndWaitGivesUpOnAThreadThatDoesNotEnd) {
    testing_support::InitializeApplication();
    StubbornThread thread;
    thread.synchronizeOnExit = true;
    thread.Start();
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(thread.StopAndWait(200));
    EXPECT_GE(GetTickCount64() - start, 190u);
    // Released, it ends within the wait even with a synchronised call to make.
    SetEvent(thread.release.get());
    EXPECT_TRUE(thread.StopAndWait(10000));
    EXPECT_TRUE(thread.synchronized);
}

// Queues three calls that note their number and thread, says so, and once
// released makes a synchronised call when asked to.
class QueueingThread : public TThread {
public:
    explicit QueueingThread(std::vector<int>& ran) : ran_(ran) {}
    UniqueKernelHandle queued{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueKernelHandle release{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    bool synchronizeAfter = false;
    size_t ranBeforeSynchronized = 0;
    std::vector<DWORD> callThreads;

protected:
    void Execute() override {
        for (int number = 0; number < 3; ++number) {
            Queue([this, number] {
                ran_.push_back(number);
                callThreads.push_back(GetCurrentThreadId());
            });
        }
        SetEvent(queued.get());
        WaitForSingleObject(release.get(), INFINITE);
        if (synchronizeAfter) Synchronize([this] { ranBeforeSynchronized = ran_.size(); });
    }

private:
    std::vector<int>& ran_;
};

TEST(ThreadTest, QueuedCallsRunInOrderOnTheMainThreadWithoutHoldingTheThreadAndBeforeALaterSynchronisedCall) {
    testing_support::InitializeApplication();
    std::vector<int> ran;
    QueueingThread thread(ran);
    thread.Start();
    // The main thread handles no message meanwhile: the thread goes on.
    ASSERT_EQ(WaitForSingleObject(thread.queued.get(), 10000), WAIT_OBJECT_0) << "held by its queued calls";
    EXPECT_TRUE(ran.empty());
    Application().ProcessMessages();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(thread.callThreads, std::vector<DWORD>(3, GetCurrentThreadId()));
    SetEvent(thread.release.get());
    thread.WaitFor();

    ran.clear();
    QueueingThread synchronizing(ran);
    synchronizing.synchronizeAfter = true;
    SetEvent(synchronizing.release.get());
    synchronizing.Start();
    // WaitFor handles only the synchronised call, which runs the queue first.
    synchronizing.WaitFor();
    EXPECT_EQ(synchronizing.ranBeforeSynchronized, 3u);
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST(ThreadTest, CallsStillQueuedWhenAThreadEndsNeverRun) {
    testing_support::InitializeApplication();
    std::vector<int> ran;
    auto* thread = new QueueingThread(ran);
    thread->FreeOnTerminate = true;
    SetEvent(thread->release.get());
    HANDLE own = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread->Handle(), GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0));
    const UniqueKernelHandle ended(own);
    thread->Start();
    // Its calls would note themselves in the freed object.
    ASSERT_EQ(WaitForSingleObject(ended.get(), 10000), WAIT_OBJECT_0);
    Application().ProcessMessages();
    EXPECT_TRUE(ran.empty());
}

// A synchronised call runs inside a message sent from the thread, which
// reaches the window through a callback of the system that swallows what
// comes back to it: a fault there must meet the process's filter all the
// same, as the crash reporter watches through it.
constexpr DWORD kRaisedCode = 0xE0A1DE01;
std::atomic<DWORD> filteredCode{0};

LONG WINAPI RecordAndContinue(EXCEPTION_POINTERS* pointers) {
    filteredCode = pointers->ExceptionRecord->ExceptionCode;
    return EXCEPTION_CONTINUE_EXECUTION;
}

class RaisingThread : public TThread {
public:
    std::atomic<bool> callEnded{false};

protected:
    void Execute() override {
        Synchronize([this] {
            RaiseException(kRaisedCode, 0, 0, nullptr);
            callEnded = true;
        });
    }
};

TEST(ThreadTest, AFaultInASynchronisedCallMeetsTheUnhandledExceptionFilter) {
    testing_support::InitializeApplication();
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(RecordAndContinue);
    RaisingThread thread;
    thread.Start();
    thread.WaitFor();
    SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(filteredCode, kRaisedCode);
    EXPECT_TRUE(thread.callEnded) << "the filter let it go on";
}

}  // namespace
}  // namespace framework
