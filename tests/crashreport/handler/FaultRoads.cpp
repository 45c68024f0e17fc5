#include "tests/crashreport/handler/FaultRoads.h"

#include "tests/crashreport/handler/InlinedStep.h"
#include "tests/crashreport/handler/ScenarioKit.h"
#include "crashreport/capture/EExports.h"
#include "framework/Thread.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

// None of these is inlined into another, and none is cloned: the test finds
// each by its name.
extern "C" {
__attribute__((noinline)) DWORD WINAPI ThrowInRawThread(void*) { throw std::runtime_error("thrown in a raw thread"); }
__attribute__((noinline)) void StartThrowingRawThread() {
    HANDLE thread = CreateThread(nullptr, 0, ThrowInRawThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
}
__attribute__((noinline)) void Rethrow() {
    try {
        throw std::logic_error("rethrown");
    } catch (...) {
        throw;
    }
}
__attribute__((noinline)) void CallAbort() { std::abort(); }
__attribute__((noinline)) void RaiseOwnCode() { RaiseException(0xE0414C44, EXCEPTION_NONCONTINUABLE, 0, nullptr); }
__attribute__((noinline)) int ReadNothing() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}
__attribute__((noinline)) DWORD WINAPI FaultInRawThread(void*) { return static_cast<DWORD>(ReadNothing()); }
__attribute__((noinline)) void StartFaultingRawThread() {
    HANDLE thread = CreateThread(nullptr, 0, FaultInRawThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, 60000);
    CloseHandle(thread);
}
__attribute__((noinline)) int FaultAfterInlinedStep() {
    volatile int steps = 1;
    const int counted = CountStep(&steps);
    volatile int* volatile nothing = nullptr;
    return counted + *nothing;
}
}

// A pure virtual function called while the object is being built: through a
// pointer to a member, whose target the call takes from a register.
struct PureBase {
    PureBase() { CallThroughMember(&PureBase::Pure); }
    virtual ~PureBase() = default;
    virtual void Pure() = 0;
    // noipa: the pointer stays unknown here, so the call cannot be made
    // direct. Counting after it keeps it a call, not a jump.
    __attribute__((noipa)) void CallThroughMember(void (PureBase::*method)()) {
        (this->*method)();
        ++calls;
    }
    int calls = 0;
};
struct PureDerived : PureBase {
    void Pure() override {}
};

// noipa: were the callers to see that it always throws, they would drop
// their handlers as never reached, and the first throw would find none.
struct ThrowingDestructor {
    __attribute__((noipa)) ~ThrowingDestructor() noexcept(false) { throw std::logic_error("thrown while unwinding"); }
};

class TFaultingWorker : public framework::TThread {
protected:
    void Execute() override { ReadNothing(); }
};

extern "C" {
__attribute__((noinline)) void CallPureThroughRegister() { PureDerived derived; }
__attribute__((noinline)) void ThrowWhileUnwinding() {
    try {
        ThrowingDestructor guard;
        throw std::runtime_error("first");
    } catch (...) {
    }
}
__attribute__((noinline)) void StartFaultingWorker() {
    TFaultingWorker worker;
    worker.Start();
    worker.WaitFor();
}

// Structured-exception frames registered by hand, as code of another
// compiler registers them: one that handles the raise (the raise returns and
// the program goes on), one that lets it pass.
EXCEPTION_DISPOSITION __cdecl ContinueAfterRaise(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueExecution;
}
EXCEPTION_DISPOSITION __cdecl LetRaisePass(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}
__attribute__((noinline)) void RaiseInFrame(EXCEPTION_DISPOSITION(__cdecl* handler)(EXCEPTION_RECORD*, void*,
                                                                                    CONTEXT*, void*)) {
    struct {
        void* Next;
        void* Handler;
    } volatile record;
    asm volatile("movl %%fs:0, %0" : "=r"(record.Next));
    record.Handler = reinterpret_cast<void*>(handler);
    asm volatile("movl %0, %%fs:0" : : "r"(&record) : "memory");
    RaiseException(0xE0414C45, 0, 0, nullptr);
    asm volatile("movl %0, %%fs:0" : : "r"(record.Next) : "memory");
}
__attribute__((noinline)) void RaiseInHandlingFrame() {
    RaiseInFrame(ContinueAfterRaise);
    scenario::Append("went on");
}
__attribute__((noinline)) void RaisePastFrame() { RaiseInFrame(LetRaisePass); }

// A fault on an error path, which the compiler moves into the cold part of
// its function (FaultInColdPart.cold), away from the function's other code.
[[gnu::cold]] __attribute__((noinline)) void NoteErrorPath() { asm volatile(""); }
__attribute__((noinline)) int FaultInColdPart(int value) {
    if (value < 0) {
        NoteErrorPath();
        volatile int* volatile nothing = nullptr;
        *nothing = value;
    }
    return value + 1;
}
volatile int errorValue = -1;
__attribute__((noinline)) void TakeErrorPath() { FaultInColdPart(errorValue); }
__attribute__((noinline)) int ThrowOnErrorPath(int value) {
    if (value < 0) throw std::out_of_range("negative: " + std::to_string(value));
    return value + 1;
}
__attribute__((noinline)) void TakeThrowingPath() { ThrowOnErrorPath(errorValue); }
}

namespace fault_roads {
namespace {

// A library that reports through the program hands over its own stack as
// text; check_fault_roads.py expects these rows.
void ReportWithStackText() {
    CallRavelin("EDatabaseError", "reported with a stack of its own",
                "0040ABCD|reporting_library.dll|Library.cpp|TLibrary|Query|120|3\r\n"
                "a line that is no entry\r\n"
                "00401000|reporting_library.dll|Library.cpp||TLibrary.Open|40|2\r\n");
}

}  // namespace

bool Run(const std::string& name) {
    static const struct {
        const char* Name;
        void (*Road)();
    } roads[] = {
        {"throw-in-raw-thread", StartThrowingRawThread},
        {"rethrow", Rethrow},
        {"abort", CallAbort},
        {"raise-exception", RaiseOwnCode},
        {"raise-in-handling-frame", RaiseInHandlingFrame},
        {"raise-past-frame", RaisePastFrame},
        {"fault-in-cold-part", TakeErrorPath},
        {"throw-in-cold-part", TakeThrowingPath},
        {"pure-virtual-register", CallPureThroughRegister},
        {"throw-while-unwinding", ThrowWhileUnwinding},
        {"fault-in-framework-thread", StartFaultingWorker},
        {"fault-in-raw-thread", StartFaultingRawThread},
        {"fault-after-inlined-step", [] { FaultAfterInlinedStep(); }},
        {"stack-as-text", ReportWithStackText},
    };
    for (const auto& road : roads) {
        if (name == road.Name) {
            road.Road();
            return true;
        }
    }
    return false;
}

}  // namespace fault_roads
