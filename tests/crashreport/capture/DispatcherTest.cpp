// The dispatcher in this process, started with default options and a
// handler of each test's making, handed to the capture's runtime object.
#include "crashreport/callstack/EModuleFactsCache.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EExports.h"
#include "framework/Thread.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace crashreport {
namespace {

// Tests how DispatchException passes an exception to the central handler set on the capture
// runtime and returns that handler's verdict, how SyncWithRaisingThread runs posted work on the
// raising thread, and how handling time-outs and TWaitForPerson bound a handler. Each fixture test
// starts the exception log with default options in SetUp and finalizes it in TearDown, so every
// test starts from a fresh reporter. Handlers report back only through process-wide atomics that
// the test reads after the dispatch returns. Other tests cover the short message pump, the
// recording of new threads, the read-ahead of module facts and the parsing of call-stack text.
bool DefaultOptions(TRavelinModuleOptions& options) {
    options.SetDefaultOptions();
    return true;
}

// The abort test expects an exception of this class to be answered not handled without the handler
// ever running.
class EAbort : public std::runtime_error {
public:
    EAbort() : std::runtime_error("silent") {}
};

// These atomics outlive each test, so SetUp zeroes handlerRuns and handlerSleep before every
// fixture test.
std::atomic<int> handlerRuns{0};
std::atomic<DWORD> syncRanOn{0};
std::atomic<DWORD> handlerSleep{0};

// Always answers true, so a false result in a test shows the dispatcher's own answer; the sleep
// lets the time-out test keep it running past the bound.
bool CountingHandler(const TExceptionHandlingRequest&) {
    ++handlerRuns;
    Sleep(handlerSleep);
    return true;
}

// The posted lambda records the thread it runs on, which the test compares with the dispatching
// thread.
bool SyncingHandler(const TExceptionHandlingRequest&) {
    SyncWithRaisingThread([] { syncRanOn = GetCurrentThreadId(); });
    return true;
}

std::atomic<bool> nestedResult{true};

// The posted work runs on the raising thread while that thread's exception is being handled, so
// the inner dispatch is expected to return false and not reach this handler a second time;
// handlerRuns then stays at 1.
bool NestingHandler(const TExceptionHandlingRequest&) {
    SyncWithRaisingThread([] {
        const std::runtime_error nested("raised while handled");
        TDispatchRequest request;
        request.Exception = {&nested, &typeid(nested)};
        nestedResult = DispatchException(request);
    });
    ++handlerRuns;
    return true;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeExceptionLog({.loadOptions = DefaultOptions});
        handlerRuns = 0;
        handlerSleep = 0;
    }
    void TearDown() override {
        FinalizeExceptionLog();
    }

    static bool Dispatch(const TExceptionObjectRef& exception) {
        TDispatchRequest request;
        request.Exception = exception;
        return DispatchException(request);
    }
};

TEST_F(DispatcherTest, RunsTheHandlerOnAnotherThreadAndGivesItsVerdict) {
    CaptureRuntime()->SetCentralHandler(CountingHandler);
    const std::runtime_error error("reported");
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_EQ(handlerRuns, 1);
}

TEST_F(DispatcherTest, AnAbortOrAnInactiveLibraryIsNotHandled) {
    CaptureRuntime()->SetCentralHandler(CountingHandler);
    const EAbort abort;
    EXPECT_FALSE(Dispatch({&abort, &typeid(abort)}));
    // Clearing the runtime makes the library inactive for one dispatch; it is restored so TearDown
    // and later tests find it.
    TCaptureRuntime* runtime = CaptureRuntime();
    SetCaptureRuntime(nullptr);
    const std::runtime_error error("while off");
    EXPECT_FALSE(Dispatch({&error, &typeid(error)}));
    SetCaptureRuntime(runtime);
    EXPECT_EQ(handlerRuns, 0);
}

TEST_F(DispatcherTest, WithActivateOffTheAnswerIsHandledWithoutAReport) {
    CaptureRuntime()->SetCentralHandler(CountingHandler);
    // With activation off, the dispatch still answers handled, but the central handler is never
    // called.
    CurrentRavelinOptions().SetActivate(false);
    const std::runtime_error error("not reported");
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_EQ(handlerRuns, 0);
}

TEST_F(DispatcherTest, WorkPostedByTheHandlerRunsOnTheRaisingThread) {
    CaptureRuntime()->SetCentralHandler(SyncingHandler);
    const std::runtime_error error("synchronised");
    Dispatch({&error, &typeid(error)});
    // Dispatch returns only after the posted work has run here, so syncRanOn is already set when
    // it is checked.
    EXPECT_EQ(syncRanOn, GetCurrentThreadId());
    // Outside a dispatch the work runs at once.
    syncRanOn = 0;
    SyncWithRaisingThread([] { syncRanOn = GetCurrentThreadId(); });
    EXPECT_EQ(syncRanOn, GetCurrentThreadId());
}

TEST_F(DispatcherTest, AnExceptionRaisedWhileItsThreadIsHandledIsNotHandledAgain) {
    CaptureRuntime()->SetCentralHandler(NestingHandler);
    const std::runtime_error error("outer");
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_FALSE(nestedResult);
    EXPECT_EQ(handlerRuns, 1);
}

TEST_F(DispatcherTest, TheOptionsInForceNameTheLogAfterTheProgram) {
    // An options object without a module name would write its log as ".rvl".
    char program[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, program, MAX_PATH);
    const std::string programName = std::strrchr(program, '\\') + 1;
    const std::string logName = programName.substr(0, programName.rfind('.')) + ".rvl";
    const std::string logFile = ActiveExceptionOptions()->GetLogFileName();
    EXPECT_EQ(logFile.substr(logFile.rfind('\\') + 1), logName) << logFile;
}

TEST_F(DispatcherTest, AHungHandlingThreadIsLeftAfterTheTimeOut) {
    CaptureRuntime()->SetCentralHandler(CountingHandler);
    // The handler sleeps 3000 ms against a 200 ms bound, so the dispatch must give up with false
    // well before the handler ends, checked as under 2000 ms.
    handlerSleep = 3000;
    const DWORD previous = CaptureRuntime()->SetHandlingTimeout(200);
    const std::runtime_error error("hangs");
    const DWORD start = GetTickCount();
    EXPECT_FALSE(Dispatch({&error, &typeid(error)}));
    EXPECT_LT(GetTickCount() - start, 2000u);
    CaptureRuntime()->SetHandlingTimeout(previous);
    // The next exception is handled, once the one left behind is done.
    handlerSleep = 0;
    // The first handler counted itself before sleeping, so a count of 2 shows the second
    // exception's handler ran as well.
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_EQ(handlerRuns, 2);
}

// Works `work` ms itself, then has the raising thread run `person` ms (a
// dialog), then marks `marked` ms of its own as a wait for the person.
std::atomic<DWORD> ownWork{0}, personTime{0}, markedTime{0};

// Only the Sleep(ownWork) and time outside the posted work and the TWaitForPerson scope count as
// the handler's own work against the time-out.
bool PersonWaitingHandler(const TExceptionHandlingRequest&) {
    Sleep(ownWork);
    SyncWithRaisingThread([] { Sleep(personTime); });
    {
        // Time spent while this object lives is marked as waiting for the person.
        const TWaitForPerson person;
        Sleep(markedTime);
    }
    ++handlerRuns;
    return true;
}

// Against a 500 ms bound, 100 ms of own work passes even with 1500 ms of dialog or marked wait,
// while 1500 ms of own work is left behind; with the final dispatch that makes four handler runs.
TEST_F(DispatcherTest, OnlyTheHandlersOwnWorkCountsAgainstTheTimeOut) {
    CaptureRuntime()->SetCentralHandler(PersonWaitingHandler);
    const DWORD previous = CaptureRuntime()->SetHandlingTimeout(500);
    const std::runtime_error error("a slow person");
    const struct {
        const char* name;
        DWORD work, person, marked;
        bool handled;
    } cases[] = {
        {"a dialog open longer than the bound", 100, 1500, 0, true},
        {"a message box marked as the person's", 100, 0, 1500, true},
        {"the handler's own work past the bound", 1500, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ownWork = c.work;
        personTime = c.person;
        markedTime = c.marked;
        EXPECT_EQ(Dispatch({&error, &typeid(error)}), c.handled);
    }
    CaptureRuntime()->SetHandlingTimeout(previous);
    // The one left behind ends before the next exception is handled.
    ownWork = personTime = markedTime = 0;
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_EQ(handlerRuns, 4);
}

// Left behind after its time-out, it then asks its raising thread for
// work, while another thread's exception is being handled.
std::atomic<DWORD> lateWorkRanOn{0};
std::atomic<bool> lateHandlerDone{false};

// The "late" handler sleeps 1000 ms, past the 200 ms bound, then asks its raising thread for work
// after being left behind; any other exception's handler posts 100 ms of work to its own raising
// thread.
bool LateAskingHandler(const TExceptionHandlingRequest& request) {
    if (request.Exception.Message() == "late") {
        Sleep(1000);
        SyncWithRaisingThread([] { lateWorkRanOn = GetCurrentThreadId(); });
        lateHandlerDone = true;
        return true;
    }
    SyncWithRaisingThread([] { Sleep(100); });
    return true;
}

// Dispatches on a thread of its own; its exit code carries the verdict, 1 for handled.
DWORD WINAPI DispatchLate(void*) {
    const std::runtime_error error("late");
    TDispatchRequest request;
    request.Exception = {&error, &typeid(error)};
    return DispatchException(request) ? 1 : 0;
}

TEST_F(DispatcherTest, AHandlerLeftBehindNeverReachesTheNextExceptionsThread) {
    CaptureRuntime()->SetCentralHandler(LateAskingHandler);
    const DWORD previous = CaptureRuntime()->SetHandlingTimeout(200);
    DWORD first = 0;
    HANDLE thread = CreateThread(nullptr, 0, DispatchLate, nullptr, 0, &first);
    // The raising thread must have ended with verdict 0 because its handler outlived the 200 ms
    // time-out.
    WaitForSingleObject(thread, 5000);
    DWORD verdict = 1;
    GetExitCodeThread(thread, &verdict);
    CloseHandle(thread);
    EXPECT_EQ(verdict, 0u) << "left after the time-out";
    // The raised bound gives the next dispatch time to wait for the late handler; the late work
    // must then have run on some thread other than this one.
    CaptureRuntime()->SetHandlingTimeout(5000);
    const std::runtime_error error("next");
    EXPECT_TRUE(Dispatch({&error, &typeid(error)}));
    EXPECT_TRUE(lateHandlerDone) << "the next exception waits for the one left behind";
    EXPECT_NE(lateWorkRanOn, GetCurrentThreadId());
    EXPECT_NE(lateWorkRanOn, 0u);
    CaptureRuntime()->SetHandlingTimeout(previous);
}

TEST_F(DispatcherTest, ExceptionManagerWithNothingToReportAnswersHandled) {
    CaptureRuntime()->SetCentralHandler(CountingHandler);
    // With nothing to report, the entry point answers handled without calling the handler.
    EXPECT_TRUE(ExceptionManager(nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(handlerRuns, 0);
}

// One key press and a quit message with code 7 are posted; after the pump, only the WM_QUIT
// remains, with its code intact.
TEST(ShortMessagePump, DropsInputAndKeepsTheQuitMessageForTheProgramsLoop) {
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    PostThreadMessageW(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0);
    PostQuitMessage(7);
    PumpShortMessages();
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

DWORD WINAPI SignalStarted(void* event) {
    SetEvent(event);
    return 0;
}

// A thread must be in the reporter's list as soon as CreateThread returns, whatever its flags, but
// a suspended one sets its event only after ResumeThread.
TEST_F(DispatcherTest, ThreadsAreRecordedAndStartUnlessCreatedSuspended) {
    struct Case {
        DWORD flags;
        bool startsAtOnce;
    } const cases[] = {{0, true}, {STACK_SIZE_PARAM_IS_A_RESERVATION, true}, {CREATE_SUSPENDED, false}};
    for (const Case& c : cases) {
        HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        // The 0x10000 stack size together with STACK_SIZE_PARAM_IS_A_RESERVATION checks that the
        // flag still starts the thread at once.
        HANDLE thread = CreateThread(nullptr, 0x10000, SignalStarted, started, c.flags, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_GE(TThreadsSnapshot(*RavelinThreadsList()).IndexOfThreadID(id), 0) << c.flags;
        EXPECT_EQ(WaitForSingleObject(started, 2000) == WAIT_OBJECT_0, c.startsAtOnce) << c.flags;
        if (!c.startsAtOnce) {
            ResumeThread(thread);
            EXPECT_EQ(WaitForSingleObject(started, 2000), WAIT_OBJECT_0);
        }
        WaitForSingleObject(thread, 2000);
        CloseHandle(thread);
        CloseHandle(started);
    }
}

std::atomic<DWORD> readAheadThread{0};

// Once a handler is wired, the reporter's gatherer runs the handler's own
// reading ahead, then reads the facts of a module loaded after the start
// before any exception asks; it is no thread of the program's list.
TEST_F(DispatcherTest, AModuleLoadedAfterTheStartIsReadAheadByAnUnlistedThread) {
    readAheadThread = 0;
    // The runtime's current seams are copied and only the handler and read-ahead hook are replaced
    // before wiring, so the other seams keep their values.
    TCaptureSeams seams = CaptureRuntime()->Seams();
    seams.centralHandler = CountingHandler;
    seams.readAhead = [] { readAheadThread = GetCurrentThreadId(); };
    CaptureRuntime()->WireHandler(seams);
    const HMODULE library = LoadLibraryW(L"wtsapi32.dll");
    ASSERT_NE(library, nullptr);
    const auto gathered = [&] {
        // Polls up to 500 times 20 ms, about ten seconds, for the gatherer to cache the facts of
        // the newly loaded library.
        for (int tries = 0; tries < 500 && !ModuleFactsCache().Find(library, true); ++tries) Sleep(20);
        return ModuleFactsCache().Find(library, true) != nullptr;
    };
    EXPECT_TRUE(gathered());
    EXPECT_NE(readAheadThread.load(), 0u);
    EXPECT_NE(readAheadThread.load(), GetCurrentThreadId());
    const TThreadsSnapshot threads(*RavelinThreadsList());
    // The routine's address is compared as a 32-bit value with each listed thread's original
    // routine; no match means no listed thread was started through that routine.
    const auto frameworkRoutine = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(framework::TThread::Routine()));
    for (int i = 0; i < threads.Count(); ++i) {
        EXPECT_NE(threads.GetItem(i)->HookFields[hfOriginalRoutine], frameworkRoutine);
    }
    FreeLibrary(library);
}

// Only lines of exactly seven '|' fields become entries, so the prose line and the eight-field
// line are dropped; fields are trimmed, the address is read as hex, and an empty class with
// "TData.Load" is split at the dot into class and procedure.
TEST(CallStackText, LinesOfSevenFieldsAreEntries) {
    const TCapturedStack stack = ParseCallStackText(
        "0040ABCD | app.exe | Main | TForm1 | Button1Click | 42 | 3\r\n"
        "a line of text\r\n"
        "00401000|app.exe|Unit2||TData.Load|0|0\r\n"
        "1|2|3|4|5|6|7|8\r\n");
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[0].Address, 0x0040ABCDu);
    EXPECT_EQ(stack[0].ModuleName, "app.exe");
    EXPECT_EQ(stack[0].ClassName, "TForm1");
    EXPECT_EQ(stack[0].ProcedureName, "Button1Click");
    EXPECT_EQ(stack[0].Line, 42);
    EXPECT_EQ(stack[0].Offset, 3);
    EXPECT_EQ(stack[1].ClassName, "TData");
    EXPECT_EQ(stack[1].ProcedureName, "Load");
}

}  // namespace
}  // namespace crashreport
