#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/dialogs/EDialogReport.h"
#include "crashreport/dialogs/EDialogSession.h"
#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/manager/EProcessesList.h"
#include "crashreport/manager/EThreadsList.h"
#include "crashreport/report/EReportText.h"
#include "crashreport/screenshot/EScreenshot.h"
#include "crashreport/send/EAfterSend.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The central handler's work for one exception, as a pipeline of stages over
// one context that holds everything the handling of that exception knows
// (nothing of it is process-wide, so a handler that outlived its time-out
// and the handler of the next exception never meet in it):
//
//   options and filters   EHandlerOptionsStage   steps 1, 101-104, 2, 201, 3
//   threads and stacks    EHandlerStacksStage    steps 4, 5
//   diagnosis and ID      EHandlerDiagnosis      steps 4 (the ID), 6, 7, 702-704
//   output                EHandlerOutputStage    steps 8-14 (events, dialog,
//                                                console or web page)
//                         ESaveReport            step 15 (the log)
//   delivery and ending   EHandlerDelivery       steps 16-18
//
// What the first stages learn of the exception is its snapshot
// (THandlerSnapshot): filled once, by the stages that take it writable, and
// read-only after them. The process's state (the working options, the
// forced termination, the environment, the current exception record, the
// last error, the log) is written by one object, THandlerEffects
// (EHandlerEffects.h), that ECentralHandler holds: a stage reads and writes
// the context, and asks for an effect only through the effects object the
// pipeline hands it. A test hands a stage a context it built itself.
namespace crashreport {

// The handler's steps; the number is what the internal-error report quotes
// for a failure inside the step.
enum class THandlerStep : int {
    Begin = 1,
    OptionsOfFaultingModule = 101,
    OptionsOfCatchingModule = 102,
    OptionsOfOtherModule = 103,
    DevelopmentEnvironment = 104,
    DialogChoice = 2,
    Filters = 201,
    HandlerChoice = 3,
    CallStacks = 4,
    HoldThreads = 5,
    Continue = 6,
    Report = 7,
    ReportFacts = 702,
    ReportText = 703,
    ClearLastError = 705,
    EnvironmentVariables = 706,
    ExceptionNotify = 8,
    Count = 9,
    DialogMessage = 10,
    DialogType = 11,
    BeforeDialog = 12,
    Output = 13,
    AfterDialog = 14,
    Log = 15,
    Send = 16,
    Release = 17,
    Terminate = 18,
};

enum class TOutputMode { Dialog, Console, WebPage };

// The parts of the handling that other pieces of the reporter fill in.
struct THandlerServices {
    // The whole text report of the handler's diagnosis.
    std::function<TReportParts(const TReportDiagnosis&, const TRavelinModuleOptions&)> buildReportText =
        BuildReportText;
    // Shows the dialog of the session's DialogType in the raising thread; it
    // sets that DialogType to 0 when closed for good. `repeat` tells that it
    // is shown again. Throws on failure. Empty: the crash dialogs.
    std::function<void(TCrashDialogSession& session, bool repeat)> showDialog;
    // Asks for the steps to reproduce the error in the raising thread, when
    // the options want it; by default the request dialog.
    std::function<void(TCrashDialogSession& session)> showRequestDialog = ShowRequestDialog;
    // Ends or restarts the program when the termination is forced; empty:
    // TerminateApplication.
    std::function<void(bool restart)> terminate;
};

// What the first stages learn of the exception; read-only after them. The
// focus and the raise's own facts stay in the request.
struct THandlerSnapshot {
    // The exception (step 1).
    TDateTime ExceptionTime = 0;        // local, days since 1899-12-30
    SYSTEMTIME ExceptionLocalTime{};    // the same; decorates the report's file names
    uintptr_t ExceptAddress = 0;        // of the fault, or of the raise's call instruction
    DWORD RaisingThreadID = 0;
    DWORD MainThreadID = 0;
    TOutputMode OutputMode = TOutputMode::Dialog;
    std::string ExceptionClassName;     // as the report names it
    std::string ExceptionMessage;       // as the report words it
    // A copy of the program's threads list as it stood.
    std::unique_ptr<TThreadsSnapshot> Threads;

    // The module whose options are in force (steps 101-103).
    HMODULE OptionsModule = nullptr;
    std::string OptionsModuleName;  // its file; names the log and the report files

    // The modules' texts and the Exception ID (step 4).
    std::string MainModuleText;
    std::string ExceptionModuleText;
    std::string ExceptionID;

    // The report's values of the texts' variables (step 706).
    std::shared_ptr<const TTextVariables> TextVariables;
};

// The forced termination: set by a filter's action or by the user in a
// dialog, it ends or restarts the program after the report.
struct TTermination {
    bool Forced = false;
    TTerminateOperation Operation = TTerminateOperation::None;
};

struct THandlerContext {
    THandlerContext(const TExceptionHandlingRequest& request, const THandlerServices& services,
                    const THandlerSnapshot& snapshot);
    THandlerContext(const THandlerContext&) = delete;
    THandlerContext& operator=(const THandlerContext&) = delete;

    const TExceptionHandlingRequest& Request;
    const THandlerServices& Services;
    const THandlerSnapshot& Snapshot;
    THandlerStep Step = THandlerStep::Begin;

    // The options in force (steps 101-104): a working copy, so nothing the
    // handling changes in them reaches another exception's. The program's
    // events may change them (its module's shared copy moves on).
    TRavelinModuleOptions Options{""};
    // That module's shared copy of its options as the options were taken.
    std::string SharedOptionsSeen;

    // What the filters chose (steps 2, 201).
    TTerminateOperation Action = TTerminateOperation::None;
    // Any other value than the two named: unhandled, without a report.
    TFilterHandlerType HandlerChoice = TFilterHandlerType::Reported;
    TExceptionDialogType DialogType = TExceptionDialogType::None;
    bool DialogTypeByFilter = false;
    std::string FilterMessage;  // expanded; '' keeps the exception's

    // The diagnosis (steps 4 to 7).
    // The modules' facts, read on demand; enciphered names of the debug
    // data are read with the password the program's handlers give.
    TRavelinModulesList Modules;
    TRavelinProcessesList Processes;
    bool ProcessesListed = false;
    // The program's events see it through the exception record.
    TRavelinStackList CallStack;
    // Each thread's priority as the report's captions give it (nullopt:
    // unknown), asked once per thread: where the stacks stage has the thread
    // open, or else when the report first captions it.
    std::map<DWORD, std::optional<int>> ThreadPriorities;
    TDialogReport Report;
    std::string DialogIntro;
    std::string AssemblerText;
    std::string CPUText;
    std::string LogFileName;
    // The log holds this exception already (counted there as a repeat).
    bool ReportAlreadyLogged = false;
    // The exception as the program's events see it.
    TRavelinExceptionRecord Record;
    // What a web program wrote for the request that crashed (step 13); it
    // goes with the report as its last web page.
    std::string LastWebPage;

    // The report's way out (steps 8 to 15).
    uint8_t ContinueFlag = 0;  // the exception notify events may clear it
    // The log holds the report (step 15): saved, or there already.
    bool LogSaved = false;
    TTermination Termination;
    bool SendWanted = false;
    bool AttachScreenshot = false;
    bool CopyToClipboardChecked = false;
    // The message-style dialog asked for the detailed one.
    bool ShowDetailsRequested = false;
    std::string DialogMessage;
    std::vector<std::string> CustomData;
    // Exceptions reported since start, this one included, and the times of
    // the latest ones (the rule on too many errors).
    uint32_t ExceptionsCount = 0;
    std::vector<TDateTime> ErrorTimes;
    std::unique_ptr<TScreenshot> Screenshot;
    bool ScreenshotSaved = false;
    // A CGI program's error page, held until the report is logged and sent
    // (step 16): the web server ends the program once its answer is whole.
    std::optional<std::string> HeldWebPage;

    // Delivery (steps 16 to 18).
    bool BackgroundSend = false;
    // What follows a send made on the handling thread.
    std::optional<TAfterSend> After;
    bool Handled = false;

    const TRavelinOptionValues& Values() const { return Options.values(); }
    bool SendingConfigured() const { return crashreport::SendingConfigured(Values()); }
    // The report is to be sent: sending is configured, the report is no
    // repeat, and the user left the send box checked or no dialog asks.
    bool SendPlanned() const {
        return SendingConfigured() && !ReportAlreadyLogged &&
               (SendWanted || AsExceptionDialogType(Values().ExceptionDialogType) == TExceptionDialogType::None);
    }
};

}  // namespace crashreport
