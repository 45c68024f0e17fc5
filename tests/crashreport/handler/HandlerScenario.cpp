// The program of the central handler's end-to-end tests:
//   handler_scenario.exe crash <scenario> <folder> [<filter>]
//   handler_scenario.exe read <log file>
//   handler_scenario.exe bench <folder>
// "crash" starts the reporter with the real central handler, no dialog and
// no sending, its log at <folder>\crash.rvl, and runs the scenario on the
// main thread. Beside the log it writes <folder>\events.txt: the fault's
// registers as the processor left them ("context EAX=... EIP=..."), the
// modules Toolhelp sees then ("modules a.exe|b.dll|..."), then
// one line per event of the report ("action N", "error N", "dialog T
// message") and "terminate restart=R" when the program would end. A filter is given as class,type,dialog,handler,action[,message].
// "screenshot" shows a 300 x 200 window ("window 300x200"), minimises it and
// has the handler report an exception with a screenshot attached and an
// upload that fails, keeping the report's archive in <folder>; the
// exception notify event writes "window iconic=0|1", and after the report
// "screenshot left=0|1" tells whether the picture is still in the
// temporary folder.
// "own-options" and "forwarding-options" fault in a library beside the
// program that carries options of its own (a message box, no log), which it
// keeps or hands over to the program's.
// "worker" faults while a framework thread of class TScenarioWorker runs at
// a priority below normal.
// "restart" throws with the reporter's real ending (a filter asks for the
// restart); the started program writes "restarted in <its current folder>".
// "internal-error-mail", under a debugger, fails in the handler: the
// library's internal-error handler asks (answered Yes, "asked"; a notice
// answered OK, "informed") and mails its report to the options' address
// through the recording mail program (see UseRecordingMailProgram).
// The roads of FaultRoads.h run under their own names.
// "read" prints each report of the log as read back by the log's own parser,
// one "report <i> <key>=<value>" line per value.
// "bench" starts 20 threads and loads 30 modules, then faults after writing
// "fault <microseconds>" to <folder>\events.txt; the log's after-save event
// writes "saved <microseconds>" (the performance counter's, machine-wide).
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/handler/ECentralHandler.h"
#include "tests/crashreport/PrintLogReports.h"
#include "tests/crashreport/handler/CrashWorkload.h"
#include "tests/crashreport/handler/FaultRoads.h"
#include "tests/crashreport/handler/ScenarioKit.h"
#include "framework/Thread.h"
#include "framework/UniqueHandle.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using scenario::Append;
using scenario::Microseconds;

std::string scenarioName;
std::string filterSpec;

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) parts.push_back(part);
    return parts;
}

bool HandlerOptions(crashreport::TRavelinModuleOptions& options) {
    using Values = crashreport::TRavelinOptionValues;
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::None));
    options.Set(&Values::OutputPath, scenario::Folder() + "\\crash.rvl");
    // Repeats are counted in the log (and not sent again).
    using namespace crashreport::log_options;
    using namespace crashreport::handling_options;
    options.Set(&Values::LogOptions, crashreport::WithOption(options.values().LogOptions, kFindRepeats));
    // The other threads are held while the report is made.
    if (scenarioName == "failing-step") {
        options.Set(&Values::HandlingOptions,
                    crashreport::WithOption(options.values().HandlingOptions, kHoldOtherThreads));
    }
    if (scenarioName == "internal-error-mail") {
        options.Set(&Values::InternalErrorAddress, std::string("author@aldenfor.test"));
    }
    if (scenarioName == "screenshot") {
        // Nothing listens on port 1: the upload fails at once and the
        // archive is kept beside the log.
        options.Set(&Values::SendOptions, crashreport::send_options::kAttachScreenshot);
        options.Set(&Values::WebSendMode, crashreport::TWebSendMode::HTTP);
        options.Set(&Values::TrackerURL, std::string("http://127.0.0.1/upload"));
        options.Set(&Values::TrackerPort, static_cast<uint32_t>(1));
        options.Set(&Values::HandlingOptions, static_cast<uint16_t>(kDeferToHost | kKeepArchiveOnFailure));
    }
    if (!filterSpec.empty()) {
        const std::vector<std::string> fields = Split(filterSpec, ',');
        crashreport::TRavelinExceptionFilter filter;
        filter.Active = 1;
        filter.ExceptionClassName = fields.at(0);
        filter.ExceptionType = static_cast<uint8_t>(std::stoi(fields.at(1)));
        filter.FilterDialogType = static_cast<uint8_t>(std::stoi(fields.at(2)));
        filter.FilterHandlerType = static_cast<uint8_t>(std::stoi(fields.at(3)));
        filter.ActionType = static_cast<uint8_t>(std::stoi(fields.at(4)));
        if (fields.size() > 5) filter.ExceptionMessage = fields[5];
        options.ExceptionsFilters().Add(filter);
    }
    if (const scenario::TScenario* named = scenario::FindScenario(scenarioName); named && named->Options) {
        named->Options(options);
    }
    return true;
}

std::string ToolhelpModules() {
    std::string names;
    const framework::UniqueKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0));
    if (!snapshot || snapshot.get() == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry)) {
        char name[MAX_PATH * 2];
        const int length = WideCharToMultiByte(936, 0, entry.szModule, -1, name, sizeof(name), nullptr, nullptr);
        if (length > 0) names += std::string(names.empty() ? "" : "|") + name;
    }
    return names;
}

LONG WINAPI RecordContext(EXCEPTION_POINTERS* pointers) {
    const CONTEXT& c = *pointers->ContextRecord;
    char line[256];
    std::snprintf(line, sizeof(line),
                  "context EAX=%08lX EBX=%08lX ECX=%08lX EDX=%08lX ESI=%08lX EDI=%08lX EBP=%08lX ESP=%08lX EIP=%08lX",
                  c.Eax, c.Ebx, c.Ecx, c.Edx, c.Esi, c.Edi, c.Ebp, c.Esp, c.Eip);
    Append(line);
    Append("modules " + ToolhelpModules());
    return EXCEPTION_CONTINUE_SEARCH;
}

void RecordInternalError(const std::string& label, std::exception_ptr) { Append("internal " + label); }

crashreport::THandlerServices RecordingServices() {
    crashreport::THandlerServices services;
    services.showDialog = [](crashreport::TCrashDialogSession& session, bool) {
        Append("dialog " + std::to_string(static_cast<int>(session.Values.DialogType)) + " " + session.DialogMessage);
        const bool coloured = (session.Options.values().DialogOptions & crashreport::dialog_options::kColouredStyle) != 0;
        Append("classic restart=" + session.Options.GetExpandedText(crashreport::txClassicRestart) +
               " coloured=" + (coloured ? "1" : "0"));
        const crashreport::TDetailedDialogData& details = session.Details;
        Append("details stack=" + std::to_string(details.CallStack ? details.CallStack->Count() : 0) +
               " modules=" + std::to_string(details.Modules ? details.Modules->Count() : 0) +
               " processes=" + std::to_string(details.Processes ? details.Processes->Count() : 0) +
               " assembler=" + std::to_string(details.AssemblerText.size()) +
               " cpu=" + std::to_string(details.CPUText.size()) + " threads=" + (details.Threads ? "1" : "0"));
        session.Values.DialogType = crashreport::TExceptionDialogType::None;
    };
    services.terminate = [](bool restart) { Append("terminate restart=" + std::to_string(restart ? 1 : 0)); };
    return services;
}

// The program's own event handlers, registered as a program registers
// them: each event of the log is written down.
std::shared_ptr<crashreport::TRavelinEventHandlers> RecordingEvents() {
    auto events = std::make_shared<crashreport::TRavelinEventHandlers>();
    events->ExceptionActionNotify = [](const crashreport::TRavelinExceptionRecord&, uint32_t action, bool&) {
        Append(action == 3 ? "action 3\nsaved " + Microseconds() : "action " + std::to_string(action));
    };
    events->ExceptionErrorNotify = [](const crashreport::TRavelinExceptionRecord&, uint32_t error, bool&) {
        Append("error " + std::to_string(error));
    };
    return events;
}

}  // namespace

// The faulting functions, found in the DWARF copy by the test.
extern "C" {
__attribute__((noinline)) int ReadViolation() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}
__attribute__((noinline)) int DivideByZero() {
    volatile int one = 1;
    volatile int zero = 0;
    return one / zero;
}
__attribute__((noinline)) void ThrowRuntimeError() { throw std::runtime_error("nobody catches this"); }
__attribute__((noinline)) void ThrowLogicError() { throw std::logic_error("a broken rule"); }
}

// A thread of the program's own framework, named in its call stack's caption
// with the priority it gives itself.
class TScenarioWorker : public framework::TThread {
protected:
    void Execute() override {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
        while (!Terminated()) Sleep(10);
    }
};

namespace {

void Bench() {
    scenario::StartCrashWorkload();
    Append("fault " + Microseconds());
    ReadViolation();
}

volatile LONG workerCount = 0;

DWORD WINAPI CountForever(void*) {
    for (;;) {
        InterlockedIncrement(&workerCount);
        Sleep(1);
    }
}

// The handler fails in the report step (ScenarioServices) while another
// thread is held: the thread must run again afterwards. Writes
// "worker running=0|1".
void FailingStep() {
    CreateThread(nullptr, 0, CountForever, nullptr, 0, nullptr);
    Sleep(100);
    scenario::Dispatch(std::runtime_error("reported directly"), reinterpret_cast<const void*>(&FailingStep));
    const LONG before = workerCount;
    Sleep(300);
    Append("worker running=" + std::to_string(workerCount != before ? 1 : 0));
}

void SetRegistryText(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY opened = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// The mail program's recording stand-ins built beside the delivery tests,
// registered as those tests register them (the same values): the Simple
// MAPI DLL, answering as HANDLER_MAPI_MODE says, records into <folder>\mapi.txt,
// the mailto handler into <folder>\mailto.txt.
void UseRecordingMailProgram() {
    wchar_t path[MAX_PATH];
    std::wstring folder(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"..\\send\\";
    const auto beside = [&](const wchar_t* name) {
        wchar_t full[MAX_PATH];
        return std::wstring(full, GetFullPathNameW((folder + name).c_str(), MAX_PATH, full, nullptr));
    };
    SetRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\Mail", nullptr, L"AldenforTestMail");
    SetRegistryText(HKEY_CURRENT_USER, L"SOFTWARE\\Clients\\Mail\\AldenforTestMail", L"DLLPath",
                    beside(L"fake_mapi.dll"));
    SetRegistryText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\mailto\\shell\\open\\command", nullptr,
                    L"\"" + beside(L"mailto_recorder.exe") + L"\" \"%1\"");
    char mode[32] = "ok";
    GetEnvironmentVariableA("HANDLER_MAPI_MODE", mode, sizeof mode);
    SetEnvironmentVariableA("ALDENFOR_MAPI_MODE", mode);
    SetEnvironmentVariableA("ALDENFOR_MAPI_RECORD", (scenario::Folder() + "\\mapi.txt").c_str());
    SetEnvironmentVariableA("ALDENFOR_MAILTO_RECORD", (scenario::Folder() + "\\mailto.txt").c_str());
}

// Answers the internal error's question Yes, and the notice that may follow
// OK, as a person would; writes "asked" and "informed".
DWORD WINAPI AnswerInternalError(void*) {
    const struct {
        const char* caption;
        const char* written;
        WPARAM answer;
    } boxes[] = {{"Probably internal bug", "asked", IDYES}, {"Information", "informed", IDOK}};
    for (const auto& box : boxes) {
        HWND window = nullptr;
        for (int i = 0; i < 1000 && !(window = FindWindowA(nullptr, box.caption)); ++i) Sleep(10);
        if (!window) continue;
        Append(box.written);
        PostMessageW(window, WM_COMMAND, box.answer, 0);
    }
    return 0;
}

// The reporter's own failure, run under a debugger (a developer's run): the
// library's internal-error handler writes its report beside the program,
// asks whether to mail it to the address of the options and hands it to the
// mail program. The report step fails (ScenarioServices).
void InternalErrorMail() {
    UseRecordingMailProgram();
    CreateThread(nullptr, 0, AnswerInternalError, nullptr, 0, nullptr);
    scenario::Dispatch(std::runtime_error("reported directly"), reinterpret_cast<const void*>(&InternalErrorMail));
    Append("went on");
}

HWND scenarioWindow = nullptr;

std::string ScreenshotInTemp() {
    char temp[MAX_PATH];
    const std::string name = std::string(temp, GetTempPathA(MAX_PATH, temp)) + "Screenshot.png";
    return GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES ? "0" : "1";
}

// A minimised window while the exception is handled: the handler brings it
// back for the picture, which it attaches to the report it sends.
void Screenshot() {
    scenarioWindow = scenario::CreateScenarioWindow(L"HandlerScenarioWindow", DefWindowProcW, WS_POPUP);
    RECT rect;
    GetWindowRect(scenarioWindow, &rect);
    Append("window " + std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top));
    ShowWindow(scenarioWindow, SW_MINIMIZE);
    auto events = std::make_shared<crashreport::TRavelinEventHandlers>();
    events->ExceptionNotify = [](const crashreport::TRavelinExceptionRecord&, bool&) {
        Append("window iconic=" + std::to_string(IsIconic(scenarioWindow) ? 1 : 0));
    };
    crashreport::RegisterEventHandlers(events);
    scenario::Dispatch(std::runtime_error("pictured"), reinterpret_cast<const void*>(&Screenshot));
    Append("screenshot left=" + ScreenshotInTemp());
}

// A report whose filter asks for a restart, ended for real
// (ScenarioServices): the program starts again with its command line, in the
// folder that was current when it started; that run writes "restarted in
// <folder>" and ends.
void Restart() {
    char folder[MAX_PATH];
    if (GetEnvironmentVariableA("HANDLER_RESTARTED", folder, MAX_PATH) > 0) {
        Append("restarted in " + std::string(folder, GetCurrentDirectoryA(MAX_PATH, folder)));
        return;
    }
    SetEnvironmentVariableA("HANDLER_RESTARTED", "1");
    ThrowRuntimeError();
}

void FaultInLibrary(const char* library) {
    char path[MAX_PATH];
    std::string name(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    name = name.substr(0, name.find_last_of('\\') + 1) + library;
    const auto fault = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA(name.c_str()), "FaultInLibrary")));
    if (!fault) {
        Append("no library " + name);
        return;
    }
    fault();
}

// The recording services, but where a scenario needs the real part or a
// failing one.
crashreport::THandlerServices ScenarioServices(const std::string& name) {
    // The real crash dialog.
    if (name == "long-dialog") return {};
    crashreport::THandlerServices services = RecordingServices();
    // The real termination.
    if (name == "restart") services.terminate = nullptr;
    // The handler's report step (703) fails.
    if (name == "failing-step" || name == "internal-error-mail") {
        services.buildReportText = [](const crashreport::TReportDiagnosis&,
                                      const crashreport::TRavelinModuleOptions&) -> crashreport::TReportParts {
            throw std::runtime_error("the report failed");
        };
    }
    return services;
}

void RunScenario(const std::string& name) {
    if (name == "worker") {
        (new TScenarioWorker)->Start();
        Sleep(50);
        ReadViolation();
    }
    if (name == "own-options") FaultInLibrary("own_options_library.dll");
    if (name == "forwarding-options") FaultInLibrary("forwarding_options_library.dll");
    if (name == "failing-step") FailingStep();
    if (name == "screenshot") Screenshot();
    if (name == "restart") Restart();
    if (name == "internal-error-mail") InternalErrorMail();
    if (name == "read-violation") ReadViolation();
    if (name == "divide-by-zero") DivideByZero();
    if (name == "runtime-error") ThrowRuntimeError();
    if (name == "logic-error") ThrowLogicError();
    if (const scenario::TScenario* named = scenario::FindScenario(name)) named->Run();
    fault_roads::Run(name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "read") return PrintLogReports(argv[2]);
    scenario::SetFolder(argv[mode == "bench" ? 2 : 3]);
    if (mode == "crash") scenarioName = argv[2];
    if (mode == "crash" && argc > 4) filterSpec = argv[4];
    // A temporary folder of the run's own: a report's files there (its
    // archive, its picture) have the names every reporting program uses,
    // and other runs may be reporting at the same time.
    const std::string temp = scenario::Folder() + "\\temp";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    // The library's own handler of internal errors serves one scenario.
    crashreport::InitializeExceptionLog(
        {.loadOptions = HandlerOptions,
         .internalError = scenarioName != "internal-error-mail" ? RecordInternalError : nullptr});
    crashreport::RegisterEventHandlers(RecordingEvents());
    crashreport::InstallCentralHandler(ScenarioServices(scenarioName));
    if (mode == "bench") {
        Bench();
    } else {
        // The faults the log checks hold against their registers; the other
        // scenarios' faults may come with the heap used up, where this
        // recording could not allocate.
        if (!scenario::FindScenario(scenarioName)) AddVectoredExceptionHandler(1, RecordContext);
        RunScenario(scenarioName);
    }
    crashreport::FinalizeExceptionLog();
    return 0;
}
