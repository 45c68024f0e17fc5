// Runs the scenario program once per case and checks what its recording
// handler saw: each unhandled exception reaches the handler exactly once,
// with the raising thread's id, an address inside the function that raised
// it (the ranges come from the linker's symbol table), the right class and
// a call stack whose first entry names that function.
#include "tests/support/BuildFiles.h"
#include "tests/support/TestFiles.h"

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace crashreport {
namespace {

struct Report {
    DWORD threadID = 0;
    uintptr_t address = 0;
    std::string className;
    std::string firstProcedure;  // "Class.Procedure" of the stack's first entry
    std::vector<uintptr_t> frames;
};

struct ScenarioRun {
    DWORD exitCode = 0;
    DWORD scenarioThread = 0;
    std::vector<Report> reports;
    std::vector<std::string> internalErrors;
    std::vector<std::pair<DWORD, DWORD>> handlerSpans;  // enter, leave ticks
    std::vector<std::string> events;  // "event ..." and "events ..." lines, in order
};

struct Range {
    uintptr_t first = 0;
    uintptr_t end = 0;
};

// A function's code: its own range and those of the clones the compiler
// split off (".cold" parts, specialised copies).
struct FunctionCode {
    std::vector<Range> ranges;
    bool Contains(uintptr_t address) const {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const Range& range) { return address >= range.first && address < range.end; });
    }
};

// Symbol ranges from `nm -C -n`: each symbol ends where the next higher
// address begins.
class SymbolTable {
public:
    SymbolTable() {
        std::istringstream file(testing_support::ReadWholeFile(testing_support::BuildFile(SCENARIO_SYMBOLS)));
        std::string line;
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string address, kind;
            if (!(fields >> address >> kind) || (kind != "T" && kind != "t")) continue;
            std::string name;
            std::getline(fields >> std::ws, name);
            symbols_.push_back({std::stoul(address, nullptr, 16), name});
        }
    }
    // Every symbol named `name`, or `name` with its parameter list and
    // clone suffixes.
    FunctionCode Find(const std::string& name) const {
        FunctionCode code;
        for (size_t i = 0; i < symbols_.size(); ++i) {
            const std::string& symbol = symbols_[i].second;
            if (symbol != name && !symbol.starts_with(name + "(")) continue;
            Range range{symbols_[i].first, 0};
            for (size_t j = i + 1; j < symbols_.size() && range.end == 0; ++j) {
                if (symbols_[j].first > range.first) range.end = symbols_[j].first;
            }
            code.ranges.push_back(range);
        }
        if (code.ranges.empty()) ADD_FAILURE() << "no symbol " << name;
        return code;
    }

private:
    std::vector<std::pair<uintptr_t, std::string>> symbols_;
};

const SymbolTable& Symbols() {
    static const SymbolTable table;
    return table;
}

std::wstring ReportFile(const std::string& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"capture-" + std::wstring(name.begin(), name.end()) + L"-" +
           std::to_wstring(GetCurrentProcessId()) + L".txt";
}

// Runs capture_scenario.exe with `thread` and `scenario`, or, for a thread
// of "", library_scenario.exe with `scenario`.
ScenarioRun RunScenario(const std::string& thread, const std::string& scenario) {
    const std::wstring reportFile = ReportFile(thread + "-" + scenario);
    DeleteFileW(reportFile.c_str());
    using testing_support::BuildFile;
    std::wstring commandLine = L"\"" + BuildFile(thread.empty() ? LIBRARY_SCENARIO : CAPTURE_SCENARIO) + L"\" " +
                               (thread.empty() ? L"" : std::wstring(thread.begin(), thread.end()) + L" ") +
                               std::wstring(scenario.begin(), scenario.end()) + L" \"" + reportFile + L"\" \"" +
                               BuildFile(REPORTING_LIBRARY) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    ScenarioRun run;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "CreateProcessW failed";
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the scenario program hangs";
        TerminateProcess(process.hProcess, 99);
    }
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::ifstream file(reportFile.c_str());
    std::string line;
    DWORD enter = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "scenario") {
            std::sscanf(line.c_str(), "scenario thread=%lu", &run.scenarioThread);
        } else if (kind == "internal") {
            run.internalErrors.push_back(line.substr(9));
        } else if (kind == "event" || kind == "events") {
            run.events.push_back(line);
        } else if (kind == "enter") {
            fields >> enter;
        } else if (kind == "leave") {
            DWORD leave = 0;
            fields >> leave;
            run.handlerSpans.emplace_back(enter, leave);
        } else if (kind == "report") {
            Report report;
            char frames[4096] = "";
            unsigned address = 0;
            std::sscanf(line.c_str(), "report thread=%lu address=%x frames=%4095s", &report.threadID, &address,
                        frames);
            report.address = address;
            // The procedure and the class name, which may hold spaces, end
            // the line.
            const size_t procedure = line.find(" procedure=");
            const size_t className = line.find(" class=", procedure);
            report.firstProcedure = line.substr(procedure + 11, className - procedure - 11);
            report.className = line.substr(className + 7);
            std::istringstream frameList(frames);
            for (std::string frame; std::getline(frameList, frame, ',');) {
                if (!frame.empty()) report.frames.push_back(std::stoul(frame, nullptr, 16));
            }
            run.reports.push_back(report);
        }
    }
    file.close();
    DeleteFileW(reportFile.c_str());
    return run;
}

struct Case {
    const char* thread;
    const char* scenario;
    const char* className;
    const char* function;  // where the exception was raised
    DWORD exitCode;
};

// Exit codes: an unhandled exception ends the main thread's process with 1
// and any other thread with 1 (the program then exits with that thread's
// code); abort() keeps its own 3; the framework's threads and windows catch
// C++ exceptions themselves and go on.
const Case kCases[] = {
    {"main", "read-violation", "crashreport::EAccessViolation", "ReadViolation", 1},
    {"main", "write-violation", "crashreport::EAccessViolation", "WriteViolation", 1},
    {"main", "null-call", "crashreport::EAccessViolation", "NullCall", 1},
    {"main", "divide-by-zero", "crashreport::EDivByZero", "DivideByZero", 1},
    {"main", "illegal-instruction", "crashreport::EInvalidInstruction", "IllegalInstruction", 1},
    {"main", "stack-overflow", "crashreport::EStackOverflow", "OverflowStack", 1},
    {"main", "runtime-error", "std::runtime_error", "ThrowRuntimeError", 1},
    {"main", "framework-error", "framework::Win32Error", "ThrowFrameworkError", 1},
    {"main", "window-procedure", "std::runtime_error", "(anonymous namespace)::ThrowingForm::HandleMessage", 0},
    {"main", "raise-exception", "crashreport::EExternalException", "RaiseOwnCode", 1},
    {"main", "abort", "crashreport::EAbnormalTermination", "CallAbort", 3},
    {"main", "pure-virtual", "crashreport::EAbstractError", "PureBase::CallPure", 1},
    {"main", "throw-while-unwinding", "std::logic_error", "ThrowingDestructor::~ThrowingDestructor", 1},
    {"tthread", "read-violation", "crashreport::EAccessViolation", "ReadViolation", 1},
    {"tthread", "write-violation", "crashreport::EAccessViolation", "WriteViolation", 1},
    {"tthread", "null-call", "crashreport::EAccessViolation", "NullCall", 1},
    {"tthread", "divide-by-zero", "crashreport::EDivByZero", "DivideByZero", 1},
    {"tthread", "illegal-instruction", "crashreport::EInvalidInstruction", "IllegalInstruction", 1},
    {"tthread", "stack-overflow", "crashreport::EStackOverflow", "OverflowStack", 1},
    {"tthread", "runtime-error", "std::runtime_error", "ThrowRuntimeError", 0},
    {"tthread", "framework-error", "framework::Win32Error", "ThrowFrameworkError", 0},
    {"tthread", "window-procedure", "std::runtime_error", "(anonymous namespace)::ThrowingForm::HandleMessage", 0},
    {"tthread", "raise-exception", "crashreport::EExternalException", "RaiseOwnCode", 1},
    {"tthread", "abort", "crashreport::EAbnormalTermination", "CallAbort", 3},
    {"tthread", "pure-virtual", "crashreport::EAbstractError", "PureBase::CallPure", 1},
    {"tthread", "throw-while-unwinding", "std::logic_error", "ThrowingDestructor::~ThrowingDestructor", 1},
    {"raw", "read-violation", "crashreport::EAccessViolation", "ReadViolation", 1},
    {"raw", "write-violation", "crashreport::EAccessViolation", "WriteViolation", 1},
    {"raw", "null-call", "crashreport::EAccessViolation", "NullCall", 1},
    {"raw", "divide-by-zero", "crashreport::EDivByZero", "DivideByZero", 1},
    {"raw", "illegal-instruction", "crashreport::EInvalidInstruction", "IllegalInstruction", 1},
    {"raw", "stack-overflow", "crashreport::EStackOverflow", "OverflowStack", 1},
    {"raw", "runtime-error", "std::runtime_error", "ThrowRuntimeError", 1},
    {"raw", "framework-error", "framework::Win32Error", "ThrowFrameworkError", 1},
    {"raw", "window-procedure", "std::runtime_error", "(anonymous namespace)::ThrowingForm::HandleMessage", 0},
    {"raw", "raise-exception", "crashreport::EExternalException", "RaiseOwnCode", 1},
    {"raw", "abort", "crashreport::EAbnormalTermination", "CallAbort", 3},
    {"raw", "pure-virtual", "crashreport::EAbstractError", "PureBase::CallPure", 1},
    {"raw", "throw-while-unwinding", "std::logic_error", "ThrowingDestructor::~ThrowingDestructor", 1},
};

class CaptureScenarioTest : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureScenarioTest, ReachesTheHandlerOnceWithTheFactsOfTheRaise) {
    const Case& c = GetParam();
    const ScenarioRun run = RunScenario(c.thread, c.scenario);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.internalErrors, ::testing::IsEmpty());
    ASSERT_EQ(run.reports.size(), 1u);
    const Report& report = run.reports[0];
    EXPECT_EQ(report.className, c.className);
    EXPECT_NE(run.scenarioThread, 0u);
    EXPECT_EQ(report.threadID, run.scenarioThread);
    EXPECT_TRUE(Symbols().Find(c.function).Contains(report.address))
        << std::hex << report.address << " outside " << c.function;
    // The stack copied at the raise: it begins at the raise and still holds
    // the frame of the code that ran the scenario (an overflowed stack holds
    // far more than the copy).
    ASSERT_FALSE(report.frames.empty());
    EXPECT_EQ(report.frames[0], report.address);
    // Resolved against the program's RVDATA: the stack names the function.
    std::string procedure = c.function;
    if (const size_t scope = procedure.rfind("::"); scope != std::string::npos) procedure.replace(scope, 2, ".");
    EXPECT_EQ(report.firstProcedure, procedure);
    if (std::string(c.scenario) == "stack-overflow") return;
    const FunctionCode runner = Symbols().Find("(anonymous namespace)::RunScenario");
    EXPECT_TRUE(std::any_of(report.frames.begin(), report.frames.end(),
                            [&](uintptr_t frame) { return runner.Contains(frame); }));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = std::string(info.param.thread) + "_" + info.param.scenario;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Roads, CaptureScenarioTest, ::testing::ValuesIn(kCases), CaseName);

TEST(CaptureTest, ExceptionsTheProgramHandlesAreNeverReported) {
    for (const char* thread : {"main", "tthread", "raw"}) {
        const ScenarioRun run = RunScenario(thread, "handled");
        EXPECT_EQ(run.exitCode, 0u) << thread;
        EXPECT_THAT(run.reports, ::testing::IsEmpty()) << thread;
    }
}

TEST(CaptureTest, AFailingHandlerIsAnInternalErrorAndIsNotEnteredAgain) {
    for (const char* scenario : {"handler-fault", "handler-throw"}) {
        const ScenarioRun run = RunScenario("main", scenario);
        EXPECT_EQ(run.exitCode, 1u) << scenario;
        EXPECT_THAT(run.reports, ::testing::IsEmpty()) << scenario;
        EXPECT_THAT(run.internalErrors, ::testing::ElementsAre("ExceptionLog.HandlingThread")) << scenario;
    }
}

TEST(CaptureTest, TwoThreadsFaultingTogetherAreHandledOneAfterTheOther) {
    const ScenarioRun run = RunScenario("main", "two-threads");
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_NE(run.reports[0].threadID, run.reports[1].threadID);
    ASSERT_EQ(run.handlerSpans.size(), 2u);
    EXPECT_LE(run.handlerSpans[0].second, run.handlerSpans[1].first);
}

TEST(CaptureTest, AFrozenMainThreadIsReportedWhereItSpins) {
    const ScenarioRun run = RunScenario("main", "freeze");
    // The main thread is resumed after the report and ends normally.
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.reports.size(), 1u);
    EXPECT_EQ(run.reports[0].className, "crashreport::EFrozenApplication");
    EXPECT_EQ(run.reports[0].threadID, run.scenarioThread);
    EXPECT_TRUE(Symbols().Find("SpinInMessageHandler").Contains(run.reports[0].address));
}

TEST(CaptureTest, AMainThreadThatAnswersInTimeIsNotReported) {
    const ScenarioRun run = RunScenario("main", "freeze-answered");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.reports, ::testing::IsEmpty());
}

TEST(CaptureTest, ALibraryReportsThroughTheExportsFoundByOrdinal) {
    const ScenarioRun run = RunScenario("main", "exports");
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.reports.size(), 2u);
    EXPECT_EQ(run.reports[0].className, "(anonymous namespace)::LibraryError");
    EXPECT_EQ(run.reports[0].threadID, run.scenarioThread);
    EXPECT_EQ(run.reports[1].className, "EDatabaseError");
    EXPECT_EQ(run.reports[1].address, 0x0040ABCDu);
    EXPECT_THAT(run.reports[1].frames, ::testing::ElementsAre(0x0040ABCDu, 0x00401000u));
}

// The library hands the host an exception record whose object is of the
// library's own class: the host's handlers see an object rebuilt from the
// Windows record instead, the newest handler object first, each seeing the
// previous one's answer, the process-wide procedure last; the lines come
// back with every handler's additions.
TEST(CaptureTest, ALibraryRunsTheHostsEventHandlersThroughTheExports) {
    const ScenarioRun run = RunScenario("", "events");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.reports, ::testing::IsEmpty());
    EXPECT_THAT(run.events, ::testing::ElementsAre("event second saw=0 class=crashreport::EAccessViolation",
                                                   "event first saw=1 class=crashreport::EAccessViolation",
                                                   "event global saw=0 class=crashreport::EAccessViolation",
                                                   "events handled=1 lines=from the library;first;global;"));
}

// A library with a reporter of its own tells the host's reporter of its
// threads and raises through the twins of the hook replacements: the host
// records the thread it made and resumed, the raise and the fault record,
// and forgets the thread that ended; a fault of the main thread is kept,
// not reported.
TEST(CaptureTest, ALibraryForwardsItsThreadsAndRaisesToTheHost) {
    const ScenarioRun run = RunScenario("", "hook-twins");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_THAT(run.reports, ::testing::IsEmpty());
    EXPECT_THAT(run.events,
                ::testing::ElementsAre("events twins made=1 resumed=1 own=0 raised=E0000002 record=C0000094"));
}

// A library's watchdog is stopped while the library is unloaded, under the
// loader's lock, which a thread that ends needs: the unload does not wait
// for the thread's end, only for its run to be over.
TEST(CaptureTest, ALibrarysWatchdogEndsWithTheLibraryWithoutHangingItsUnload) {
    const ScenarioRun run = RunScenario("", "unload-watchdog");
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.events.size(), 1u);
    unsigned running = 0, milliseconds = 0;
    ASSERT_EQ(std::sscanf(run.events[0].c_str(), "events unload watchdog=%u ms=%u", &running, &milliseconds), 2);
    EXPECT_EQ(running, 1u);
    EXPECT_LT(milliseconds, 5000u);
}

}  // namespace
}  // namespace crashreport
