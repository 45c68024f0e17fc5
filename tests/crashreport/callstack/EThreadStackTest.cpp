#include "crashreport/callstack/EThreadStack.h"
#include "framework/Thread.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <set>
#include <string>

using namespace crashreport;

namespace {

TRaisingStacks raisingStacks;

class Event {
public:
    Event() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(handle_); }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Each raiser copies its stack when the start signal comes, so both copies
// are taken at the same moment, and holds until it is released.
class Raiser : public framework::TThread {
public:
    Raiser(void (*raise)(), const Event& start, const Event& release)
        : raise_(raise), start_(start), release_(release) {}
    const Event copied;

protected:
    void Execute() override {
        WaitForSingleObject(start_.get(), 30000);
        raise_();
        SetEvent(copied.get());
        WaitForSingleObject(release_.get(), 30000);
    }

private:
    void (*raise_)();
    const Event& start_;
    const Event& release_;
};

// Addresses in no module: only the scan of each copy finds the raisers.
__attribute__((noinline)) void FirstRaiser() {
    raisingStacks.CopyRaisingStack(0x1234, false);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void SecondRaiser() {
    raisingStacks.CopyRaisingStack(0x5678, true);
    asm volatile("" ::: "memory");
}

std::set<std::string> Procedures(TRavelinModulesList& modules, const TRavelinStackCopy& copy) {
    TRavelinStackList list;
    copy.Build(modules, list, TCallStackRequest());
    std::set<std::string> names;
    for (size_t i = 0; i < list.Count(); ++i) names.insert(list.GetItem(i).ProcedureName);
    return names;
}

TEST(TRaisingStacks, TwoThreadsRaisingAtOnceEachKeepTheirOwnCopy) {
    const Event start;
    const Event release;
    Raiser first(FirstRaiser, start, release);
    Raiser second(SecondRaiser, start, release);
    first.Start();
    second.Start();
    SetEvent(start.get());
    const HANDLE copied[2] = {first.copied.get(), second.copied.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, copied, TRUE, 30000), WAIT_OBJECT_0);
    std::optional<TRavelinStackCopy> firstCopy = raisingStacks.Take(first.ThreadID());
    std::optional<TRavelinStackCopy> secondCopy = raisingStacks.Take(second.ThreadID());
    SetEvent(release.get());
    first.WaitFor();
    second.WaitFor();

    ASSERT_TRUE(firstCopy && secondCopy);
    EXPECT_EQ(firstCopy->ThreadID, first.ThreadID());
    EXPECT_EQ(secondCopy->ThreadID, second.ThreadID());
    EXPECT_EQ(firstCopy->Address, 0x1234u);
    EXPECT_EQ(secondCopy->Address, 0x5678u - 5) << "a return address stands for the call before it";

    TRavelinModulesList modules;
    const std::set<std::string> firstNames = Procedures(modules, *firstCopy);
    const std::set<std::string> secondNames = Procedures(modules, *secondCopy);
    EXPECT_TRUE(firstNames.contains("FirstRaiser"));
    EXPECT_FALSE(firstNames.contains("SecondRaiser"));
    EXPECT_TRUE(secondNames.contains("SecondRaiser"));
    EXPECT_FALSE(secondNames.contains("FirstRaiser"));
    EXPECT_TRUE(firstNames.contains("Execute") && secondNames.contains("Execute"));

    // A copy is handed out once.
    EXPECT_FALSE(raisingStacks.Take(first.ThreadID()));
}

// Holds the C run time's heap for a moment, as a thread in the middle of an
// allocation does, then lives on until released, so that the copy never
// meets a thread that has ended.
class HeapHolder : public framework::TThread {
public:
    const Event holding;
    const Event release;

protected:
    void Execute() override {
        const auto heap = reinterpret_cast<HANDLE>(_get_heap_handle());
        HeapLock(heap);
        SetEvent(holding.get());
        Sleep(1000);
        HeapUnlock(heap);
        WaitForSingleObject(release.get(), 30000);
    }
};

class StackCopier : public framework::TThread {
public:
    explicit StackCopier(const framework::TThread& target) : target_(target) {}
    const Event copied;
    std::optional<TRavelinStackCopy> copy;

protected:
    void Execute() override {
        copy = CopyThreadStack(target_.Handle(), target_.ThreadID());
        SetEvent(copied.get());
    }

private:
    const framework::TThread& target_;
};

TEST(CopyThreadStack, CopiesTheStackOfAThreadCaughtHoldingTheHeap) {
    HeapHolder holder;
    StackCopier copier(holder);
    holder.Start();
    ASSERT_EQ(WaitForSingleObject(holder.holding.get(), 30000), WAIT_OBJECT_0);
    copier.Start();
    const bool copied = WaitForSingleObject(copier.copied.get(), 10000) == WAIT_OBJECT_0;
    // A copier stuck on the heap keeps the holder suspended: let it go.
    if (!copied) ResumeThread(holder.Handle());
    SetEvent(holder.release.get());
    copier.WaitFor();
    holder.WaitFor();

    EXPECT_TRUE(copied) << "the copy waited for the heap the suspended thread holds";
    ASSERT_TRUE(copier.copy);
    EXPECT_EQ(copier.copy->ThreadID, holder.ThreadID());
    EXPECT_FALSE(copier.copy->Bytes.empty());
}

}  // namespace
