/*
 * Tests the thread list: dropping ended threads, lookups that search from the end, opening threads
 * by ID, snapshots that share creation stacks, and once-per-thread report marking. BlockedThread
 * gives real threads whose end the test controls, and AddThread fills records by hand. A record's
 * handle is a duplicate owned by the BlockedThread, so closing the list's view never touches the
 * thread object's own handle.
 */
#include "crashreport/manager/EThreadsList.h"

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
    // The event is manual-reset and starts unset, so the thread runs until Finish sets it or its
    // 10-second wait in Execute runs out.
    BlockedThread() : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { Start(); }
    // Finish may already have run; setting the event again and waiting on an ended thread just
    // returns.
    ~BlockedThread() override {
        Finish();
    }
    void Finish() {
        SetEvent(release_.get());
        WaitFor();
    }
    // A handle of our own, valid after the thread object is gone.
    HANDLE DuplicateOwnHandle() {
        HANDLE copy = nullptr;
        DuplicateHandle(GetCurrentProcess(), Handle(), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        handles_.emplace_back(copy);
        return copy;
    }

protected:
    // The timeout bounds a test that forgets to call Finish.
    void Execute() override { WaitForSingleObject(release_.get(), 10'000); }

private:
    framework::UniqueHandle<framework::KernelHandleTraits> release_;
    std::vector<framework::UniqueHandle<framework::KernelHandleTraits>> handles_;
};

// Returns the new record so a caller can set more fields, as the lookup test does with Key.
TRavelinThreadRecord& AddThread(TRavelinThreadsList& list, DWORD id, HANDLE handle) {
    TRavelinThreadRecord& record = list.AddNew();
    record.ThreadID = id;
    record.Handle = handle;
    return record;
}

// Both finished threads are waited for before the call, so their handles are signalled. The record
// with no handle is also expected to go. The two running threads must stay, in their original
// order.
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

    // Expected afterwards: running1, running2.
    list.RemoveDeadThreads();

    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetItem(0)->ThreadID, running1.ThreadID());
    EXPECT_EQ(list.GetItem(1)->ThreadID, running2.ThreadID());
    EXPECT_TRUE(IsThreadRunning(list.GetItem(0)->Handle));
}

// While the thread lives, its ID opens it and reports the priority set here. Once the
// BlockedThread is destroyed, both lookups must fail.
TEST(ThreadsListTest, OwnThreadsAreOpenedByTheirIdUntilTheyAreGone) {
    DWORD id = 0;
    {
        BlockedThread thread;
        id = thread.ThreadID();
        ASSERT_TRUE(SetThreadPriority(thread.Handle(), THREAD_PRIORITY_BELOW_NORMAL));
        EXPECT_EQ(OwnThreadPriority(id), THREAD_PRIORITY_BELOW_NORMAL);
        EXPECT_TRUE(OpenOwnThread(id, THREAD_SUSPEND_RESUME));
    }
    EXPECT_FALSE(OwnThreadPriority(id).has_value());
    EXPECT_FALSE(OpenOwnThread(id, THREAD_SUSPEND_RESUME));
}

// The child is created suspended, so its main thread exists but never runs. Its ID belongs to
// another process and must not open. The child is terminated at the end.
TEST(ThreadsListTest, AThreadOfAnotherProcessIsNotOurs) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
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
    TerminateProcess(process.get(), 0);
    WaitForSingleObject(process.get(), 10'000);
}

// Both records share ID 7 and key 3, so the later index 1 is found. Handles differ, so 0x10 gives
// 0. A miss, including a null handle, gives -1. Start defaults to kThreadStartUnset.
TEST(ThreadsListTest, LookupsSearchFromTheEnd) {
    TRavelinThreadsList list;
    AddThread(list, 7, reinterpret_cast<HANDLE>(0x10)).Key = 3;
    AddThread(list, 7, reinterpret_cast<HANDLE>(0x20)).Key = 3;
    EXPECT_EQ(list.IndexOfThreadID(7), 1);
    EXPECT_EQ(list.IndexOfKey(3), 1);
    EXPECT_EQ(list.IndexOfHandle(reinterpret_cast<HANDLE>(0x10)), 0);
    EXPECT_EQ(list.IndexOfThreadID(8), -1);
    EXPECT_EQ(list.IndexOfHandle(nullptr), -1);
    EXPECT_EQ(list.GetItem(0)->Start, kThreadStartUnset);
}

// A report reads the creation stacks of its snapshot while the threads go
// on: one that ends (or is resumed again) takes its stack from the live list
// only.
TEST(ThreadsListTest, ASnapshotKeepsTheCreationStacksItSaw) {
    // The snapshot holds its own reference to the shared stack. Deleting the live record leaves
    // the stack alive until the snapshot goes out of scope, and then the weak pointer expires.
    TRavelinThreadsList list;
    AddThread(list, 100, nullptr).CreationStack =
        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
    const std::weak_ptr<const std::vector<uint8_t>> stack = list.GetItem(0)->CreationStack;
    {
        const TThreadsSnapshot copy(list);
        list.Delete(0);
        ASSERT_FALSE(stack.expired());
        EXPECT_EQ(*copy.GetItem(0)->CreationStack, (std::vector<uint8_t>{1, 2, 3}));
    }
    EXPECT_TRUE(stack.expired());
}

// A flag of 0x00 marks nothing and returns false. 0x01 marks the current thread once, and a second
// call returns false. SetReported(false) undoes the mark. After the record is removed,
// IsNotReported is false because there is no record.
TEST(ThreadsListTest, FirstReportIsMarkedOncePerThread) {
    TRavelinThreadsList list;
    AddThread(list, GetCurrentThreadId(), GetCurrentThread());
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
