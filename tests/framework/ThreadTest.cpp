#include "framework/Application.h"
#include "framework/Thread.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>

namespace framework {
namespace {

class CountingThread : public TThread {
public:
    explicit CountingThread(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~CountingThread() override {
        if (destroyed_) *destroyed_ = true;
    }

    std::atomic<int> count{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            WaitWhilePaused();
            ++count;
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
    CountingThread thread;
    thread.Start();
    WaitUntil([&] { return thread.count > 0; });
    thread.Pause();
    EXPECT_TRUE(thread.Paused());
    Sleep(50);  // lets an iteration under way finish
    const int held = thread.count;
    Sleep(100);
    EXPECT_EQ(thread.count, held);

    thread.Resume();
    WaitUntil([&] { return thread.count > held; });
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

}  // namespace
}  // namespace framework
