#include "crashreport/handler/EHandlerStacksStage.h"

#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "framework/UniqueHandle.h"

#include <algorithm>
#include <vector>

namespace crashreport {
namespace {

// The entry flag of stacks walked now, as against a thread's creation stack
// (flag 0): the report captions them as the exception's or a running thread.
constexpr uint8_t kLiveStackEntry = 1;
constexpr uint32_t kStackEntryKinds = 0x1F;

// Another thread of the program, prepared before any thread is held.
struct TOtherThread {
    const TRavelinThreadRecord* Record = nullptr;  // in the context's copy of the list
    framework::UniqueKernelHandle Handle;
    bool Hold = false;
    bool StackWanted = false;
    uintptr_t StackBase = 0;
    TRavelinStackCopy Copy;
    bool Held = false;
    bool Copied = false;
};

// Holds the threads marked to hold and copies the wanted stacks; every
// thread it holds runs again when it goes, on every way out. Allocates
// nothing: the threads and their copy buffers are prepared beforehand.
class THeldThreads {
public:
    explicit THeldThreads(std::vector<TOtherThread>& threads) : threads_(threads) {}
    ~THeldThreads() {
        for (TOtherThread& thread : threads_) {
            if (thread.Held) ResumeThread(thread.Handle.get());
        }
    }
    THeldThreads(const THeldThreads&) = delete;
    THeldThreads& operator=(const THeldThreads&) = delete;

    void HoldAndCopy() {
        // The hooks take the list's lock when threads start and end: a
        // thread stopped inside them would keep it.
        {
            TThreadsListWrite lock(*RavelinThreadsList());
            for (TOtherThread& thread : threads_) {
                thread.Held = thread.Hold && SuspendThread(thread.Handle.get()) != static_cast<DWORD>(-1);
            }
        }
        for (TOtherThread& thread : threads_) {
            if (!thread.StackWanted || thread.StackBase == 0) continue;
            if (thread.Held) {
                thread.Copied = CopyHeldThreadStack(thread.Handle.get(), thread.StackBase, thread.Copy);
                continue;
            }
            TThreadsListWrite lock(*RavelinThreadsList());
            if (SuspendThread(thread.Handle.get()) == static_cast<DWORD>(-1)) continue;
            thread.Copied = CopyHeldThreadStack(thread.Handle.get(), thread.StackBase, thread.Copy);
            ResumeThread(thread.Handle.get());
        }
    }

private:
    std::vector<TOtherThread>& threads_;
};

}  // namespace

void BuildRaisingCallStack(THandlerContext& context) {
    context.Step = THandlerStep::CallStacks;
    context.CallStack.Clear();
    const TExceptionHandlingRequest& request = context.Request;
    const THandlerSnapshot& snapshot = context.Snapshot;
    // A memory leak's stacks are those of its allocations; no thread's
    // stack tells anything about it.
    if (const TRavelinStackList* leaks = LeakEntriesOf(request.Exception)) {
        context.CallStack = *leaks;
        return;
    }
    if (request.Params.PrebuiltStack) {
        AppendCapturedStack(*request.Params.PrebuiltStack, snapshot.RaisingThreadID, context.CallStack);
        return;
    }
    if (!request.RaisingThreadData) return;
    const TRaisingStackCopy& copy = request.RaisingThreadData->Stack;
    TCallStackRequest stackRequest;
    stackRequest.RaiseAddress = static_cast<uint32_t>(snapshot.ExceptAddress);
    stackRequest.StackStart = copy.Bytes;
    stackRequest.StackEnd = copy.Bytes + copy.Size;
    stackRequest.ThreadID = snapshot.RaisingThreadID;
    stackRequest.KindsMask = kStackEntryKinds;
    stackRequest.EntryFlag = kLiveStackEntry;
    BuildCallStack(context.Modules, context.CallStack, stackRequest);
}

void AddOtherThreadsStacks(THandlerContext& context) {
    const THandlerSnapshot& snapshot = context.Snapshot;
    if (!snapshot.Threads || !RavelinThreadsList()) return;
    const TRavelinOptionValues& values = context.Values();
    const bool stacksWanted = LeakEntriesOf(context.Request.Exception) == nullptr;
    if (const int raising = snapshot.Threads->IndexOfThreadID(snapshot.RaisingThreadID); raising >= 0 && stacksWanted) {
        AppendCreationStack(context.Modules, *snapshot.Threads->GetItem(raising), context.CallStack, kStackEntryKinds);
    }
    const bool holding = context.Request.Kind != TExceptionKind::ThreadFramework;
    std::vector<TOtherThread> threads;
    threads.reserve(static_cast<size_t>(snapshot.Threads->Count()));
    for (int i = 0; i < snapshot.Threads->Count(); ++i) {
        const TRavelinThreadRecord& record = *snapshot.Threads->GetItem(i);
        const DWORD id = record.ThreadID;
        if (id == snapshot.RaisingThreadID || id == GetCurrentThreadId()) continue;
        const bool isMain = id == snapshot.MainThreadID;
        TOtherThread thread;
        thread.Record = &record;
        using namespace call_stack_options;
        using namespace handling_options;
        const uint16_t handling = values.HandlingOptions;
        thread.StackWanted =
            stacksWanted && HasOption(values.CallStackOptions, isMain ? kMainThreadStacks : kOtherThreadStacks);
        thread.Hold =
            holding && (isMain ? HasOption(handling, kHoldMainThread) && !HasOption(handling, kSpareMainThread)
                               : HasOption(handling, kHoldOtherThreads));
        if (!thread.StackWanted && !thread.Hold) continue;
        // A thread that is gone has no handle: a stale one could be the
        // handling thread's own, which would then wait for ever.
        thread.Handle = OpenOwnThread(id, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT);
        if (!thread.Handle) continue;
        // The report's caption of the thread gives its priority; the handle
        // at hand saves opening the thread again then.
        if (const int priority = GetThreadPriority(thread.Handle.get()); priority != THREAD_PRIORITY_ERROR_RETURN) {
            context.ThreadPriorities[id] = priority;
        }
        if (thread.StackWanted) {
            thread.StackBase = ThreadStackBase(thread.Handle.get());
            thread.Copy.ThreadID = id;
            thread.Copy.Bytes.reserve(kMaxStackScanBytes);
        }
        threads.push_back(std::move(thread));
    }

    context.Step = THandlerStep::HoldThreads;
    {
        THeldThreads held(threads);
        held.HoldAndCopy();
    }

    context.Step = THandlerStep::CallStacks;
    for (const TOtherThread& thread : threads) {
        if (!thread.Copied || thread.Copy.Address == 0) continue;
        TCallStackRequest stackRequest;
        stackRequest.KindsMask = kStackEntryKinds;
        stackRequest.EntryFlag = kLiveStackEntry;
        thread.Copy.Build(context.Modules, context.CallStack, stackRequest);
        AppendCreationStack(context.Modules, *thread.Record, context.CallStack, kStackEntryKinds);
    }
}

}  // namespace crashreport
