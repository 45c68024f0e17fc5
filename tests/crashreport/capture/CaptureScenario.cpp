// One small program per scenario of the capture tests:
//   capture_scenario.exe <thread> <scenario> <report file> [library]
// <thread> is main, tthread (the framework's thread class) or raw (a thread
// made with CreateThread). The program starts the reporter with a recording
// central handler that appends one line per exception to the report file:
//   report thread=<id> address=<hex> frames=<hex>,<hex>... procedure=<first
//   frame's class.procedure> class=<name>
// and writes "scenario thread=<id>" before it runs the scenario, and
// "internal <label>" for each internal error of the reporter. Its exit code
// is the process's, or the scenario thread's when that thread ends.
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreUnits.h"
#include "framework/Application.h"
#include "framework/Form.h"
#include "framework/Thread.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Set by main from the third argument before the reporter starts, then read by Append from every
// thread that writes, the reporter's handler included.
std::string reportFile;
// RecordingHandler also reads this to fail on purpose in the handler-fault and handler-throw
// scenarios.
std::string scenario;
// Keeps SpinInMessageHandler looping. FreezingForm sets it on WM_USER, and StopSpinning's thread
// clears it after the chosen delay.
std::atomic<bool> spinning{false};

// Opens and closes the file for each line, with append-only access, so every write lands at the
// file's current end. OPEN_ALWAYS creates the file on the first line.
void Append(const std::string& line) {
    // Each line in one write: two threads may report.
    HANDLE file = CreateFileA(reportFile.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, 0, nullptr);
    DWORD written = 0;
    const std::string text = line + "\n";
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// Gives eight upper-case hex digits, zero padded, from the value cut to 32 bits: for example,
// 0x40ABCD gives 0040ABCD.
std::string Hex(uintptr_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
    return text;
}

// Builds the whole report line before the enter tick. The enter and leave lines then bracket only
// the write, so the test can read them as one span per report. Returns false for every report.
bool RecordingHandler(const crashreport::TExceptionHandlingRequest& request) {
    if (scenario == "handler-fault") *static_cast<volatile int*>(nullptr) = 1;
    if (scenario == "handler-throw") throw std::runtime_error("the handler failed");
    std::string line = "report thread=" + std::to_string(request.Params.ThreadID) +
                       " address=" + Hex(reinterpret_cast<uintptr_t>(request.ExceptAddress)) + " frames=";
    // Uses a stack the reporter already captured as it is; otherwise walks one from the exception
    // address with the raising thread's data.
    const crashreport::TCapturedStack stack =
        request.Params.PrebuiltStack ? *request.Params.PrebuiltStack
                                     : crashreport::CallStackServices().buildCallStack(request.ExceptAddress,
                                                                                      *request.RaisingThreadData);
    for (const crashreport::TCapturedFrame& frame : stack) line += Hex(frame.Address) + ",";
    // An empty stack gives a default frame, so the procedure field is then blank instead of
    // reading front() of an empty vector.
    const crashreport::TCapturedFrame first = stack.empty() ? crashreport::TCapturedFrame{} : stack.front();
    // Joins class and procedure with a dot when there is a class, for example PureBase.CallPure,
    // or gives the bare procedure name, for example ReadViolation.
    line += " procedure=" + (first.ClassName.empty() ? "" : first.ClassName + ".") + first.ProcedureName;
    line += " class=" + request.Exception.ClassName();
    Append("enter " + std::to_string(GetTickCount()));
    // Two reports at once would interleave their enter/leave lines.
    if (scenario == "two-threads") Sleep(200);
    Append(line);
    Append("leave " + std::to_string(GetTickCount()));
    return false;
}

void RecordInternalError(const std::string& label, std::exception_ptr) { Append("internal " + label); }

// Installed only for the freeze scenarios. It starts from the default options, then turns on the
// reporter and its freeze detection with a FreezeTimeout of 1.
bool FreezeOptions(crashreport::TRavelinModuleOptions& options) {
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.Set(&crashreport::TRavelinOptionValues::FreezeTimeout, static_cast<uint32_t>(1));
    options.SetFreezeActivate(true);
    return true;
}

}  // namespace

// The faulting functions; the tests find their ranges in the linker's
// symbol table, so none of them is inlined.
extern "C" {
// The volatile pointer keeps the compiler from seeing the null read and dropping or replacing it.
__attribute__((noinline)) int ReadViolation() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}
// Writes to a small non-null address, so this fault differs from the null read above.
__attribute__((noinline)) void WriteViolation() {
    volatile int* volatile low = reinterpret_cast<int*>(0x10);
    *low = 1;
}
// The print after the call keeps it a real call rather than a tail jump, so a frame of this
// function stays on the stack.
__attribute__((noinline)) void NullCall() {
    void (*volatile nothing)() = nullptr;
    nothing();
    std::printf("never\n");
}
// Volatile operands keep the division at run time, where dividing by zero raises the fault.
__attribute__((noinline)) int DivideByZero() {
    volatile int one = 1;
    volatile int zero = 0;
    return one / zero;
}
__attribute__((noinline)) void IllegalInstruction() { __builtin_trap(); }
// Each level takes a 1000-byte block. Adding block[0] after the recursive call keeps the call from
// becoming a jump, so every level uses more stack until it overflows.
__attribute__((noinline)) int OverflowStack(int depth) {
    volatile char block[1000];
    block[0] = static_cast<char>(depth);
    // Always true; the compiler cannot tell, so it sees no endless recursion.
    if (depth >= 0) return OverflowStack(depth + 1) + block[0];
    return block[0];
}
__attribute__((noinline)) void ThrowRuntimeError() { throw std::runtime_error("nobody catches this"); }
__attribute__((noinline)) void ThrowFrameworkError() { throw framework::Win32Error("CreateFileW", "missing.txt", 2); }
__attribute__((noinline)) void RaiseOwnCode() { RaiseException(0xE0414C44, EXCEPTION_NONCONTINUABLE, 0, nullptr); }
__attribute__((noinline)) void CallAbort() { std::abort(); }
// Busy-waits in the caller's thread, which for the freeze scenarios is the main thread inside a
// message handler.
__attribute__((noinline)) void SpinInMessageHandler() {
    while (spinning) {
    }
}
}

// The constructor runs while the object is still a PureBase, so Pure() in CallPure reaches the
// pure virtual slot, even when a PureDerived is being built.
struct PureBase {
    PureBase() { CallPure(); }
    virtual ~PureBase() = default;
    virtual void Pure() = 0;
    // Counting after the call keeps it a call, not a jump that would leave
    // no frame of this function.
    __attribute__((noinline)) void CallPure() {
        Pure();
        ++calls;
    }
    int calls = 0;
};
struct PureDerived : PureBase {
    void Pure() override {}
};

struct ThrowingDestructor {
    __attribute__((noinline)) ~ThrowingDestructor() noexcept(false) { throw std::logic_error("thrown while unwinding"); }
};

namespace {

// The logic_error leaves the destructor while "first" is unwinding. A C++ program ends in
// std::terminate then, so the catch-all never gets it.
__attribute__((noinline)) void ThrowWhileUnwinding() {
    try {
        ThrowingDestructor guard;
        throw std::runtime_error("first");
    } catch (...) {
    }
}

class ThrowingForm : public framework::TForm {
protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_USER) throw std::runtime_error("thrown in a window procedure");
        return TForm::HandleMessage(message, wParam, lParam, result);
    }
};

// SendMessageW runs the window procedure on this thread before it returns, so the exception is
// raised inside HandleMessage.
void ThrowInWindowProcedure() {
    ThrowingForm form;
    form.CreateHandle(nullptr, false);
    SendMessageW(form.Handle(), WM_USER, 0, 0);
}

// Resumes only the code that HandledExceptions raises; every other exception goes on to the next
// handler.
LONG WINAPI ContinueOwnCode(EXCEPTION_POINTERS* pointers) {
    return pointers->ExceptionRecord->ExceptionCode == 0xE0000001 ? EXCEPTION_CONTINUE_EXECUTION
                                                                  : EXCEPTION_CONTINUE_SEARCH;
}

void HandledExceptions() {
    try {
        ThrowRuntimeError();
    } catch (const std::exception&) {
    }
    // The first argument puts this handler first in the list. The raise below is continuable
    // (flags 0), so it can be resumed after the handler answers.
    PVOID handler = AddVectoredExceptionHandler(1, ContinueOwnCode);
    RaiseException(0xE0000001, 0, 0, nullptr);
    RemoveVectoredExceptionHandler(handler);
}

DWORD WINAPI FaultAfterSignal(void* event) {
    WaitForSingleObject(event, 10000);
    ReadViolation();
    return 0;
}

// The manual-reset event frees both threads with one SetEvent. The 100 ms sleep gives both threads
// time to reach their wait, so they fault together.
void TwoThreadsAtOnce() {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[2] = {CreateThread(nullptr, 0, FaultAfterSignal, go, 0, nullptr),
                         CreateThread(nullptr, 0, FaultAfterSignal, go, 0, nullptr)};
    Sleep(100);
    SetEvent(go);
    WaitForMultipleObjects(2, threads, TRUE, 20000);
}

class FreezingForm : public framework::TForm {
public:
    explicit FreezingForm(DWORD spinMilliseconds) : spinMilliseconds_(spinMilliseconds) {}

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_USER) {
            spinning = true;
            // Passes the delay as the thread argument, cast to a pointer, so no memory has to
            // outlive this call.
            CreateThread(nullptr, 0, StopSpinning, reinterpret_cast<void*>(spinMilliseconds_), 0, nullptr);
            SpinInMessageHandler();
            // The window stays until the watchdog has stopped: a window
            // being destroyed may not answer for a while under Wine.
            framework::Application().Terminate();
            return true;
        }
        return TForm::HandleMessage(message, wParam, lParam, result);
    }

private:
    static DWORD WINAPI StopSpinning(void* milliseconds) {
        Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(milliseconds)));
        spinning = false;
        return 0;
    }
    DWORD spinMilliseconds_;
};

// Kills its own timer so it fires once, then posts WM_USER so the spin starts inside the main
// thread's message handling.
void CALLBACK StartFreezing(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    PostMessageW(window, WM_USER, 0, 0);
}

// Spins the main thread for the given number of milliseconds. The freeze scenario uses 1600 ms and
// expects a report; freeze-answered uses 300 ms and expects none.
void Freeze(DWORD spinMilliseconds) {
    framework::TApplication& application = framework::Application();
    application.Initialize();
    auto* form = application.CreateForm<FreezingForm>(spinMilliseconds);
    form->Caption = L"Freeze";
    form->CreateHandle(nullptr, true);
    // Time for the watchdog to find the window and see it answer.
    form->Show();
    // Starts the spin 500 ms after the window is shown.
    SetTimer(form->Handle(), 1, 500, StartFreezing);
    application.Run();
}

// Calls the library's ReportThroughHost export only when it is found; otherwise the scenario does
// nothing.
void CallLibrary(const std::string& library) {
    HMODULE module = LoadLibraryA(library.c_str());
    auto* report = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(module, "ReportThroughHost")));
    if (report) report();
}

// Writes the running thread's id before anything can raise, so the test can match it to the
// report's thread. An unknown name runs nothing and ends normally.
void RunScenario(const std::string& name, const std::string& library) {
    Append("scenario thread=" + std::to_string(GetCurrentThreadId()));
    if (name == "read-violation") ReadViolation();
    if (name == "write-violation") WriteViolation();
    if (name == "null-call") NullCall();
    if (name == "divide-by-zero") DivideByZero();
    if (name == "illegal-instruction") IllegalInstruction();
    if (name == "stack-overflow") OverflowStack(0);
    if (name == "runtime-error") ThrowRuntimeError();
    if (name == "framework-error") ThrowFrameworkError();
    if (name == "window-procedure") ThrowInWindowProcedure();
    if (name == "raise-exception") RaiseOwnCode();
    if (name == "abort") CallAbort();
    if (name == "pure-virtual") PureDerived().Pure();
    if (name == "throw-while-unwinding") ThrowWhileUnwinding();
    if (name == "handled") HandledExceptions();
    if (name == "handler-fault" || name == "handler-throw") ReadViolation();
    if (name == "two-threads") TwoThreadsAtOnce();
    if (name == "freeze") Freeze(1600);
    if (name == "freeze-answered") Freeze(300);
    if (name == "exports") CallLibrary(library);
}

std::string libraryPath;

class ScenarioThread : public framework::TThread {
protected:
    void Execute() override { RunScenario(scenario, libraryPath); }
};

DWORD WINAPI RawScenario(void*) {
    RunScenario(scenario, libraryPath);
    return 0;
}

}  // namespace

// Needs at least the thread, scenario and report file arguments, or exits with 2. The reporter is
// initialized with the recording seams before any scenario runs.
int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string thread = argv[1];
    scenario = argv[2];
    reportFile = argv[3];
    libraryPath = argc > 4 ? argv[4] : "";
    crashreport::TCaptureSeams seams{.centralHandler = RecordingHandler, .internalError = RecordInternalError};
    // Matches both freeze and freeze-answered; the other scenarios keep the reporter's own option
    // loading.
    if (scenario.starts_with("freeze")) seams.loadOptions = FreezeOptions;
    crashreport::InitializeExceptionLog(seams);

    DWORD exitCode = 0;
    if (thread == "main") {
        RunScenario(scenario, libraryPath);
    } else if (thread == "tthread") {
        ScenarioThread worker;
        worker.Start();
        exitCode = worker.WaitFor();
    } else {
        HANDLE worker = CreateThread(nullptr, 0, RawScenario, nullptr, 0, nullptr);
        // Waits at most 60 s, then takes the thread's exit code as the program's.
        WaitForSingleObject(worker, 60000);
        GetExitCodeThread(worker, &exitCode);
        CloseHandle(worker);
    }
    crashreport::FinalizeExceptionLog();
    return static_cast<int>(exitCode);
}
