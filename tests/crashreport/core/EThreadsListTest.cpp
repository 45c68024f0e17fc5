/*
 * Tests the thread list with real threads. BlockedThread starts a thread that waits on a
 * manual-reset event, so each test decides when a thread ends. It also hands out duplicated
 * handles that stay open while the object lives. The tests cover dropping finished threads and
 * opening this process's threads by id. They also cover lookups that search from the end,
 * releasing owned blocks only from a list that is not a copy, and marking a thread's first report.
 */
#include "crashreport/core/EThreadsList.h"

#include "framework/Thread.h"
#include "framework/UniqueHandle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// A thread that runs until its event is set.
class BlockedThread : public framework::TThread {
public:
    // release_ is set up before the body runs, so Execute never waits on an empty event.
    BlockedThread() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { Start(); }
    ~BlockedThread() override {
        // Ending the thread here means no test can leave a running thread behind, even one that
        // already called Finish.
        Finish();
    }
    void Finish() {
        SetEvent(release_.get());
        WaitFor();
    }
    // A handle of our own, valid after the thread object is gone.
    HANDLE DuplicateOwnHandle() {
        HANDLE copy = nullptr;
        // Duplicates within this process with the same access. The copy stays in handles_, so it
        // is closed only when this BlockedThread is destroyed.
        DuplicateHandle(GetCurrentProcess(), Handle(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        handles_.emplace_back(copy);
        return copy;
    }

protected:
    // The 10-second cap keeps a thread that is never released from blocking the run for good.
    void Execute() override { WaitForSingleObject(release_.get(), 10'000); }

private:
    framework::UniqueHandle<framework::KernelHandleTraits> release_;
    std::vector<framework::UniqueHandle<framework::KernelHandleTraits>> handles_;
};

// A global so that CountRelease, a plain function pointer, can report each release; tests reset it
// first.
int releasedBlocks = 0;
void CountRelease(void* block) {
    ++releasedBlocks;
    delete static_cast<int*>(block);
}

// Sets only the id and handle; every other field keeps AddNew's defaults, which the lookup test
// checks through Start.
TRavelinThreadRecord& AddThread(TRavelinThreadsList& list, DWORD id, HANDLE handle) {
    TRavelinThreadRecord& record = list.AddNew();
    record.ThreadID = id;
    record.Handle = handle;
    return record;
}

TEST(ThreadsListTest, RemoveDeadThreadsDropsFinishedThreadsOnly) {
    BlockedThread running1;
    BlockedThread finished1;
    BlockedThread finished2;
    BlockedThread running2;
    TRavelinThreadsList list;
    AddThread(list, running1.ThreadID(), running1.DuplicateOwnHandle());
    // Two dead threads next to each other: both go in one pass.
    AddThread(list, finished1.ThreadID(), finished1.DuplicateOwnHandle());
    AddThread(list, finished2.ThreadID(), finished2.DuplicateOwnHandle());
    AddThread(list, running2.ThreadID(), running2.DuplicateOwnHandle());
    AddThread(list, 12345, nullptr);  // never had a handle
    finished1.Finish();
    finished2.Finish();

    // The two finished threads and the handle-less record are expected to go, leaving running1 and
    // running2 in their first order.
    list.RemoveDeadThreads();

    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->ThreadID, running1.ThreadID());
    EXPECT_EQ(list.GetItem(1)->ThreadID, running2.ThreadID());
    EXPECT_TRUE(IsThreadRunning(list.GetItem(0)->Handle));
}

TEST(ThreadsListTest, OwnThreadsAreOpenedByTheirIdUntilTheyAreGone) {
    DWORD id = 0;
    {
        // While the thread lives, its id is expected to resolve; after the destructor ends it, the
        // same id must not.
        BlockedThread thread;
        id = thread.ThreadID();
        ASSERT_TRUE(SetThreadPriority(thread.Handle(), THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_EQ(OwnThreadPriority(id), THREAD_PRIORITY_BELOW_NORMAL);
        EXPECT_TRUE(OpenOwnThread(id, THREAD_SUSPEND_RESUME));
    }
    EXPECT_FALSE(OwnThreadPriority(id).has_value());
    EXPECT_FALSE(OpenOwnThread(id, THREAD_SUSPEND_RESUME));
}

TEST(ThreadsListTest, AThreadOfAnotherProcessIsNotOurs) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // Starts this same test program suspended, with --gtest_list_tests so that it would exit at
    // once if it ran. Only the id of its main thread is used.
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &child));
    const framework::UniqueKernelHandle process(child.hProcess);
    const framework::UniqueKernelHandle thread(child.hThread);
    EXPECT_FALSE(OwnThreadPriority(child.dwThreadId).has_value());
    EXPECT_FALSE(OpenOwnThread(child.dwThreadId, THREAD_SUSPEND_RESUME));
    // Ends the suspended child, then waits so that no process outlives the test.
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10'000);
}

TEST(ThreadsListTest, LookupsSearchFromTheEnd) {
    TRavelinThreadsList list;
    // Both records share id 7 and key 3, and the lookups return 1, the later record. Handle 0x10
    // is unique and is found at 0.
    AddThread(list, 7, reinterpret_cast<HANDLE>(0x10)).Key = 3;
    AddThread(list, 7, reinterpret_cast<HANDLE>(0x20)).Key = 3;
    EXPECT_EQ(list.IndexOfThreadID(7), 1);
    EXPECT_EQ(list.IndexOfKey(3), 1);
    EXPECT_EQ(list.IndexOfHandle(reinterpret_cast<HANDLE>(0x10)), 0);
    EXPECT_EQ(list.IndexOfThreadID(8), -1);
    EXPECT_EQ(list.IndexOfHandle(nullptr), -1);
    EXPECT_EQ(list.GetItem(0)->Start, kThreadStartUnset);
}

TEST(ThreadsListTest, OnlyTheLiveListReleasesOwnedBlocks) {
    // Reset because the counter is global and may hold counts from an earlier run.
    releasedBlocks = 0;
    {
        TRavelinThreadsList list;
        for (int i = 0; i < 3; ++i) {
            TRavelinThreadRecord& record = AddThread(list, 100 + i, nullptr);
            record.Block = new int(i);
            record.ReleaseBlock = CountRelease;
        }
        int notOwned = 0;
        // Record 2 points at a local and is marked not owned, so its block must never reach
        // CountRelease.
        list.GetItem(2)->BlockNotOwned = true;
        list.GetItem(2)->Block = &notOwned;
        {
            // The copy deletes a record and is destroyed, yet the count must stay at 0.
            TRavelinThreadsList copy(list);
            EXPECT_TRUE(copy.IsCopy());
            EXPECT_EQ(copy.Count(), 3);
            copy.Delete(0);
        }
        EXPECT_EQ(releasedBlocks, 0);
        // Deleting from the live list releases record 0's block. Destroying the list then releases
        // record 1's, for two in all.
        list.Delete(0);
        EXPECT_EQ(releasedBlocks, 1);
    }
    EXPECT_EQ(releasedBlocks, 2);  // the block not owned is left alone
}

TEST(ThreadsListTest, FirstReportIsMarkedOncePerThread) {
    TRavelinThreadsList list;
    AddThread(list, GetCurrentThreadId(), GetCurrentThread());
    // A zero argument marks nothing. A non-zero one marks the current thread's record once, and a
    // second call returns false until SetReported clears it.
    EXPECT_FALSE(list.MarkFirstReport(0x00));  // switch off
    EXPECT_TRUE(list.IsNotReported());
    EXPECT_TRUE(list.MarkFirstReport(0x01));
    EXPECT_FALSE(list.IsNotReported());
    EXPECT_FALSE(list.MarkFirstReport(0x01));
    list.SetReported(GetCurrentThreadId(), false);
    EXPECT_TRUE(list.IsNotReported());
    list.RemoveCurrentThread();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.IsNotReported());  // no record, nothing to report first
}

}  // namespace
}  // namespace crashreport
