// The scenarios of the program's side of a report: its registered event
// handlers and what they decide, a repeat with and without the log's repeat
// rule and one the program stopped, the focused control, an event handler and an exception message that
// fault, an exception that comes back from a synchronised call, a log whose
// place names an environment variable, and a dialog message the program sets. Each
// writes what it saw to events.txt; check_handler_events.py reads it with
// the log.
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/handler/EHandlerState.h"
#include "framework/Application.h"
#include "framework/Thread.h"
#include "tests/crashreport/handler/ScenarioKit.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace scenario {
namespace {

using crashreport::TRavelinExceptionRecord;
using crashreport::TRavelinEventHandlers;
using Values = crashreport::TRavelinOptionValues;

std::shared_ptr<TRavelinEventHandlers> Register() {
    auto handlers = std::make_shared<TRavelinEventHandlers>();
    crashreport::RegisterEventHandlers(handlers);
    return handlers;
}

// Raised here, at one place: the same exception gives the same ID.
bool Raise(const std::exception& exception, uint8_t handledFlag = 0) {
    return scenario::Dispatch(exception, reinterpret_cast<const void*>(&Register), handledFlag);
}


// A message-style dialog (the recording one of the scenario program), an
// upload that fails (nothing listens on port 1) with the archive kept, and
// the custom data in the report.
void EventOptions(crashreport::TRavelinModuleOptions& options) {
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::MessageStyle));
    options.Set(&Values::WebSendMode, crashreport::TWebSendMode::HTTP);
    options.Set(&Values::TrackerURL, std::string("http://127.0.0.1/upload"));
    options.Set(&Values::TrackerPort, static_cast<uint32_t>(1));
    options.Set(&Values::HandlingOptions,
                crashreport::WithOption(options.values().HandlingOptions,
                                        crashreport::handling_options::kKeepArchiveOnFailure));
}

// Every kind of event: each handler writes a line; the error handler asks
// for a second attempt of the failed upload once; an attached file and a
// custom data line go with the report. Then a handled exception, which its
// own notify event sees.
void Events() {
    auto handlers = Register();
    handlers->ExceptionNotify = [](const TRavelinExceptionRecord& record, bool&) {
        Append("notify report=" + std::to_string(record.ReportText && *record.ReportText ? 1 : 0) +
               " stack=" + std::to_string(record.CallStack ? 1 : 0));
    };
    handlers->HandledExceptionNotify = [](const TRavelinExceptionRecord&, bool&) { Append("handled notify"); };
    handlers->CustomDataRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines& lines) {
        Append("custom data");
        lines.push_back("Build=42");
    };
    handlers->AttachedFilesRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines& files) {
        Append("attached files");
        const std::string file = Folder() + "\\attached.txt";
        HANDLE written = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(written);
        files.push_back(file);
    };
    handlers->CustomWebFieldsRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines&) {
        Append("web fields");
    };
    auto retried = std::make_shared<bool>(false);
    handlers->ExceptionErrorNotify = [retried](const TRavelinExceptionRecord&, uint32_t error, bool& retry) {
        if (error == 7 && !*retried) retry = *retried = true;
    };
    handlers->PasswordRequest = [](std::string&) { Append("password"); };
    Raise(std::runtime_error("with events"));
    Raise(std::logic_error("handled by the program"), 1);
    Append("went on");
}

// The exception notify event stops the report: the exception counts as
// handled and nothing is logged.
void NotifyVeto() {
    Register()->ExceptionNotify = [](const TRavelinExceptionRecord&, bool& handled) { handled = false; };
    Append("handled=" + std::to_string(Raise(std::runtime_error("stopped")) ? 1 : 0));
}

// The log's save is vetoed once at action 2, and the error event asks for
// another attempt; the web send is vetoed at action 6.
void Vetoes() {
    auto handlers = Register();
    auto vetoed = std::make_shared<bool>(false);
    handlers->ExceptionActionNotify = [vetoed](const TRavelinExceptionRecord&, uint32_t action, bool& execute) {
        if (action == 2 && !*vetoed) execute = !(*vetoed = true);
        if (action == 6) execute = false;
    };
    auto retried = std::make_shared<bool>(false);
    handlers->ExceptionErrorNotify = [retried](const TRavelinExceptionRecord&, uint32_t error, bool& retry) {
        if (error == 3 && !*retried) retry = *retried = true;
    };
    handlers->CustomWebFieldsRequest = [](const TRavelinExceptionRecord&, crashreport::TTextLines&) {
        Append("web fields");
    };
    Raise(std::runtime_error("vetoed"));
}

// The same exception twice.
void Repeat() {
    const std::runtime_error error("twice");
    Raise(error);
    Raise(error);
}

// The same exception twice, the second stopped by the exception notify
// event: the log counts no repeat that was never reported.
void StoppedRepeat() {
    const std::runtime_error error("twice");
    Raise(error);
    Register()->ExceptionNotify = [](const TRavelinExceptionRecord&, bool& handled) { handled = false; };
    Raise(error);
}

void RepeatRuleOff(crashreport::TRavelinModuleOptions& options) {
    EventOptions(options);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::None));
    options.Set(&Values::LogOptions,
                crashreport::WithOption(options.values().LogOptions, crashreport::log_options::kFindRepeats, false));
}

void RepeatRuleOn(crashreport::TRavelinModuleOptions& options) {
    RepeatRuleOff(options);
    options.Set(&Values::LogOptions,
                crashreport::WithOption(options.values().LogOptions, crashreport::log_options::kFindRepeats));
}

// An exception while an edit control has the focus: a password box, then
// a plain one.
void Focus() {
    HWND window = CreateScenarioWindow(L"HandlerScenarioFocus", DefWindowProcW, WS_OVERLAPPEDWINDOW);
    SetForegroundWindow(window);
    const std::pair<DWORD, const wchar_t*> boxes[] = {{ES_PASSWORD, L"secret"}, {0, L"visible text"}};
    for (const auto& [style, text] : boxes) {
        HWND edit = CreateWindowExW(0, L"EDIT", text, WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 24, window,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        SetFocus(edit);
        Append(std::string("focus ") + (GetFocus() == edit ? "taken" : "not taken"));
        // Two classes: two Exception IDs, so the second is no repeat.
        if (style) {
            Raise(std::runtime_error("in a password box"));
        } else {
            Raise(std::logic_error("in an edit box"));
        }
        DestroyWindow(edit);
    }
    DestroyWindow(window);
}

// An exception notify handler that writes to address 0, then one that
// works: the report is made, and the program goes on.
void EventFault() {
    Register()->ExceptionNotify = [](const TRavelinExceptionRecord&, bool&) { Append("second handler"); };
    Register()->ExceptionNotify = [](const TRavelinExceptionRecord&, bool&) {
        volatile int* volatile nothing = nullptr;
        *nothing = 1;
    };
    Append("handled=" + std::to_string(Raise(std::runtime_error("a handler faults")) ? 1 : 0));
    Append("went on");
}

// An exception object whose message faults when it is read, thrown where
// nothing catches it.
class EUnreadable : public std::exception {
public:
    const char* what() const noexcept override {
        const char* volatile* volatile nowhere = nullptr;
        return *nowhere;
    }
};

__attribute__((noinline)) void ThrowUnreadable() { throw EUnreadable(); }

void MessageFault() { ThrowUnreadable(); }

// A framework thread whose synchronised call throws; nothing catches it on
// either thread, so the thread framework hands it to the reporter.
__attribute__((noinline)) void ThrowInSynchronisedCall() { throw std::runtime_error("from a synchronised call"); }

class TSynchronisingThread : public framework::TThread {
protected:
    void Execute() override { Synchronize(ThrowInSynchronisedCall); }
};

void SynchronisedCall() {
    framework::Application().Initialize();
    TSynchronisingThread thread;
    thread.Start();
    thread.WaitFor();
    Append("went on");
}

// The log's place names an environment variable.
void LogInVariableFolder(crashreport::TRavelinModuleOptions& options) {
    SetEnvironmentVariableA("HANDLER_RUN_FOLDER", Folder().c_str());
    options.Set(&Values::OutputPath, std::string("%HANDLER_RUN_FOLDER%\\crash.rvl"));
}

void ReportOnce() { Raise(std::runtime_error("logged where the variable says")); }

// The exception notify event of the first exception sets the dialog's
// message; the second exception's dialog has its own again.
void DialogMessage() {
    auto set = std::make_shared<bool>(false);
    Register()->ExceptionNotify = [set](const TRavelinExceptionRecord&, bool&) {
        if (!*set) crashreport::SetDialogMessage("A message of the program's own.");
        *set = true;
        Append("dialog message " + crashreport::GetDialogMessage());
    };
    Raise(std::runtime_error("first"));
    Raise(std::logic_error("second"));
}

void DialogOnly(crashreport::TRavelinModuleOptions& options) {
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::MessageStyle));
    options.Set(&Values::DialogOptions,
                static_cast<uint16_t>(options.values().DialogOptions | crashreport::dialog_options::kColouredStyle));
}

const TScenario kScenarios[] = {
    {"events", Events, EventOptions},
    {"notify-veto", NotifyVeto},
    {"vetoes", Vetoes, EventOptions},
    {"repeat-rule-off", Repeat, RepeatRuleOff},
    {"repeat-rule-on", Repeat, RepeatRuleOn},
    {"repeat-stopped", StoppedRepeat, RepeatRuleOn},
    {"focus", Focus},
    {"event-fault", EventFault},
    {"message-fault", MessageFault},
    {"synchronised-call", SynchronisedCall},
    {"log-name-variable", ReportOnce, LogInVariableFolder},
    {"dialog-message", DialogMessage, DialogOnly},
};

}  // namespace

std::span<const TScenario> EventScenarios() { return kScenarios; }

}  // namespace scenario
