#include "framework/QueuedCalls.h"
#include "framework/Thread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace framework {
namespace {

UniqueKernelHandle NewEvent() { return UniqueKernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }

TEST(QueuedCallsTest, RunsCallsInOrderPastAFailureAndNeverThoseOfARemovedOwner) {
    QueuedCalls calls;
    const int kept = 0;
    const int removed = 0;
    std::vector<std::string> ran;
    EXPECT_TRUE(calls.Add(&kept, [&] { ran.push_back("first"); })) << "the first call asks for a wake-up";
    EXPECT_FALSE(calls.Add(&removed, [&] { ran.push_back("removed"); })) << "one wake-up covers the calls behind it";
    calls.Add(&kept, [] { throw std::runtime_error("failed"); });
    calls.Add(&kept, [&] {
        ran.push_back("second");
        calls.Add(&kept, [&] { ran.push_back("added by a call"); });
    });
    calls.Remove(&removed);
    std::vector<std::string> failures;
    const auto failed = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            failures.push_back(exception.what());
        }
    };
    calls.RunAll(failed);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "added by a call"}));
    EXPECT_EQ(failures, std::vector<std::string>{"failed"});

    EXPECT_TRUE(calls.Add(&kept, [] {})) << "an emptied queue asks for a wake-up again";
    EXPECT_FALSE(calls.Add(&kept, [] {}));
    calls.WakeUpLost();
    EXPECT_TRUE(calls.Add(&kept, [] {})) << "a lost wake-up is asked for again";
}

class Runner : public TThread {
public:
    explicit Runner(QueuedCalls& calls) : calls_(calls) {}

protected:
    void Execute() override {
        calls_.RunAll([](std::exception_ptr) {});
    }

private:
    QueuedCalls& calls_;
};

class Remover : public TThread {
public:
    Remover(QueuedCalls& calls, const void* owner) : calls_(calls), owner_(owner) {}
    UniqueKernelHandle removed = NewEvent();

protected:
    void Execute() override {
        calls_.Remove(owner_);
        SetEvent(removed.get());
    }

private:
    QueuedCalls& calls_;
    const void* owner_;
};

TEST(QueuedCallsTest, ARemovalWaitsForTheOwnersCallThatIsRunningAndForNoOtherOwners) {
    QueuedCalls calls;
    const int owner = 0;
    const UniqueKernelHandle entered = NewEvent();
    const UniqueKernelHandle leave = NewEvent();
    calls.Add(&owner, [&] {
        SetEvent(entered.get());
        WaitForSingleObject(leave.get(), 10000);
    });
    Runner runner(calls);
    runner.Start();
    ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);

    // Another owner's removal does not wait for it (a thread ending while
    // the main thread is held inside some call must not hang).
    const int other = 0;
    Remover otherRemover(calls, &other);
    otherRemover.Start();
    EXPECT_EQ(WaitForSingleObject(otherRemover.removed.get(), 10000), WAIT_OBJECT_0);

    Remover remover(calls, &owner);
    remover.Start();
    EXPECT_EQ(WaitForSingleObject(remover.removed.get(), 300), WAIT_TIMEOUT) << "returned while the call ran";
    SetEvent(leave.get());
    EXPECT_EQ(WaitForSingleObject(remover.removed.get(), 10000), WAIT_OBJECT_0);
    runner.WaitFor();
    remover.WaitFor();
    otherRemover.WaitFor();
}

}  // namespace
}  // namespace framework
