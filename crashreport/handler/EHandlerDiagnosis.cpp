/*
 * Builds the diagnosis of one exception. AssignExceptionID fills the snapshot with the main and
 * faulting modules' texts and the Exception ID derived from them, the class name and the call
 * stack, which must be walked first. BuildReport then gathers the general and system facts, hands
 * them with the call stack, the modules and, when asked, the process list to the services' report
 * builder, and stores the report's parts in the context. It goes on to fill the exception record,
 * check the log for a repeat and set the texts' variables on the working options. ThreadCaption is
 * called back by the report builder to caption each call-stack row's group, caching thread
 * priorities in the context.
 */
#include "crashreport/handler/EHandlerDiagnosis.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "crashreport/leaks/ELeaksText.h"
#include "crashreport/log/ELogFile.h"
#include "crashreport/manager/EFileVersion.h"
#include "crashreport/manager/EObjectChecks.h"
#include "crashreport/report/EExceptionID.h"
#include "crashreport/report/EReportAssembler.h"
#include "crashreport/report/EReportGeneral.h"
#include "crashreport/report/EReportSystemFacts.h"
#include "crashreport/report/EReportTables.h"

#include <exception>
#include <memory>
#include <optional>

namespace crashreport {
namespace {

double ProcessStartTime() {
    FILETIME creation, exit, kernel, user;
    // 0 when the process's times cannot be read.
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
    FILETIME local;
    FileTimeToLocalFileTime(&creation, &local);
    // The creation time, converted to local time and then to days as TDateTime counts them.
    return FileTimeToDateTime(local);
}

// The group caption of a call-stack row: its leak, or its thread with the
// thread's priority during this handling and the class of its framework
// thread object.
std::string ThreadCaption(THandlerContext& context, const TCallStackTableRow& row) {
    if (row.Leak) {
        // A leak row is captioned by its leak alone, its texts expanded through the working
        // options.
        return LeakTitleText(*row.Leak, [&](TRavelinText text) { return context.Options.GetExpandedText(text); });
    }
    TThreadHeader thread;
    thread.ThreadFlag = row.ThreadFlag;
    // Every walked stack starts where its thread stands; only the raising
    // thread's start is the exception's.
    const THandlerSnapshot& snapshot = context.Snapshot;
    thread.FirstOfStack = row.FirstOfStack && row.ThreadID == snapshot.RaisingThreadID;
    thread.ThreadID = row.ThreadID;
    auto [known, added] = context.ThreadPriorities.try_emplace(row.ThreadID);
    // try_emplace inserts nullopt only for a thread not yet seen, so the priority is asked once:
    // for two rows of thread 1234 the first asks, the second reads the cached value, even a cached
    // nullopt. An entry the stacks stage made is never asked again.
    if (added) known->second = OwnThreadPriority(row.ThreadID);
    const std::optional<int> priority = known->second;
    thread.Priority = priority ? std::to_string(*priority) : "??";
    thread.IsMainThread = row.ThreadID == snapshot.MainThreadID;
    // A class name only when the snapshot holds a threads list that lists the thread; -1 skips it
    // otherwise.
    if (const int index = snapshot.Threads ? snapshot.Threads->IndexOfThreadID(row.ThreadID) : -1; index >= 0) {
        thread.ClassName = snapshot.Threads->GetItem(index)->ClassName;
    }
    return ThreadHeaderText(thread, context.Options);
}

void FillRecord(THandlerContext& context) {
    const TExceptionHandlingRequest& request = context.Request;
    TRavelinExceptionRecord& record = context.Record;
    const void* object = request.Exception.Object;
    // Only an object with a virtual table: the events take it as one.
    record.ExceptionObject = object && request.Exception.Type && ObjectTypeInfo(object) == request.Exception.Type
                                 ? object
                                 : nullptr;
    record.ExceptionAddress = reinterpret_cast<const void*>(context.Snapshot.ExceptAddress);
    record.ExceptionThreadID = context.Snapshot.RaisingThreadID;
    record.ExceptionRecordPtr = request.Params.ExceptionRecordPtr;
    record.ContextPtr = request.Params.ContextPtr;
    // Points into context.Report, so it is set here, after the report is stored, and stays valid
    // only while that text is unchanged.
    record.ReportText = context.Report.ReportText.c_str();
    // These point into the context itself, so the record is good only while the context lives.
    record.ModulesList = &context.Modules;
    record.CallStack = &context.CallStack;
    record.Options = &context.Options;
}

// Whether the log holds the exception already; read only: the count of
// the repeat goes up only once the program's events let the report go on.
// A log that cannot be read now holds no repeat: the report goes on, and
// its own save reports the log's failure.
bool LogHoldsException(const std::string& logFileName, int maxReports, const std::string& exceptionID) {
    try {
        TLogFile log(logFileName, true, maxReports);
        // `false`: the log is searched without counting the repeat.
        return CheckExceptionInLog(log, exceptionID, false);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

void AssignExceptionID(THandlerSnapshot& snapshot, const THandlerContext& context) {
    // AssignExceptionID needs context.CallStack walked already, since the ID is derived from it.
    snapshot.MainModuleText = GetModuleText(GetModuleHandleA(nullptr));
    // The module containing the request's address, not the snapshot's.
    snapshot.ExceptionModuleText = GetModuleText(ModuleOfAddress(context.Request.ExceptAddress));
    snapshot.ExceptionID = ComputeExceptionID(snapshot.MainModuleText, snapshot.ExceptionModuleText,
                                              snapshot.ExceptionClassName, context.CallStack);
}

void BuildReport(THandlerSnapshot& snapshot, THandlerContext& context) {
    context.Step = THandlerStep::Continue;
    // The flag starts at 1 for each report; the exception notify events may clear it later.
    context.ContinueFlag = 1;
    context.Step = THandlerStep::Report;
    const TRavelinOptionValues& values = context.Values();
    // The same option also has the processes listed below.
    if (HasOption(values.LogOptions, log_options::kModulesAndProcesses)) context.Modules.RefreshModulesList();

    context.Step = THandlerStep::ReportFacts;
    TReportDiagnosis diagnosis;
    TGeneralFacts& facts = diagnosis.General;
    facts.StartTime = ProcessStartTime();
    facts.ExceptionTime = snapshot.ExceptionTime;
    facts.UTCOffsetMinutes = GetUTCOffsetMinutes();
    facts.MainModuleText = snapshot.MainModuleText;
    facts.MainModuleVersion = GetMainModuleVersion();
    facts.Parameters = GetCommandLineParameters();
    // BuildTime stays unset when the main module has no info.
    if (const auto main = context.Modules.GetModuleInfo(GetModuleHandleA(nullptr))) facts.BuildTime = main->BuildTime;
    facts.ExceptionAddress = static_cast<uint32_t>(snapshot.ExceptAddress);
    facts.ExceptionModuleText = snapshot.ExceptionModuleText;
    const HMODULE exceptModuleHandle = ModuleOfAddress(context.Request.ExceptAddress);
    const std::string exceptModuleFile = ModuleFileOf(exceptModuleHandle);
    const TFileVersionText exceptModule = GetModuleVersionText(exceptModuleHandle, exceptModuleFile);
    facts.ExceptionModuleVersion = exceptModule.Version;
    facts.ExceptionClassName = snapshot.ExceptionClassName;
    facts.ExceptionMessage = snapshot.ExceptionMessage;
    facts.ExceptionID = snapshot.ExceptionID;
    facts.UserEmail = values.SMTPFrom;
    const bool webApplication = context.Request.CallerKind == TCallerKind::Web;
    GatherSystemFacts(facts, webApplication);
    // A web caller gets no focused-control facts, and GatherSystemFacts is told it is one.
    if (!webApplication) {
        facts.ControlClass = context.Request.Params.FocusClassName;
        facts.ControlText = context.Request.Params.FocusText;
    }
    diagnosis.CallStack = &context.CallStack;
    diagnosis.CallStackKinds = CallStackKindsMask(context.Options);
    // Captures the context by reference; the diagnosis is local, so it never outlives it.
    diagnosis.GroupCaption = [&context](const TCallStackTableRow& row) { return ThreadCaption(context, row); };
    diagnosis.Modules = &context.Modules;
    if (HasOption(values.LogOptions, log_options::kModulesAndProcesses)) {
        RefreshProcessesList(context.Processes);
        context.ProcessesListed = true;
        diagnosis.Processes = &context.Processes;
    }
    diagnosis.Context = context.Request.Params.ContextPtr;
    // The stack position is the context's Esp, or null without a context.
    diagnosis.StackPosition = context.Request.Params.ContextPtr
                                  ? reinterpret_cast<const void*>(context.Request.Params.ContextPtr->Esp)
                                  : nullptr;
    diagnosis.ExceptAddress = static_cast<uint32_t>(snapshot.ExceptAddress);
    diagnosis.SourceLookup = ModulesSourceLookup(context.Modules);

    context.Step = THandlerStep::ReportText;
    // The default service is BuildReportText.
    const TReportParts parts = context.Services.buildReportText(diagnosis, context.Options);
    const std::string text = parts.Text();
    context.DialogIntro = parts.DialogIntro;
    context.AssemblerText = parts.AssemblerText;
    context.CPUText = parts.CPUText;
    // The general text first, then the full text for each of the other three.
    context.Report = TDialogReport{parts.GeneralText, text, text, text};
    // The clipboard box starts unchecked for every report.
    context.CopyToClipboardChecked = false;
    // After the report is stored, so the record's ReportText points at this text.
    FillRecord(context);

    context.LogFileName = LogFileNameOf(context.Options, snapshot.OptionsModuleName);
    // Reset first, then set only when the log is saved and repeats are to be found.
    context.ReportAlreadyLogged = false;
    // A repeat is counted in the log, and neither logged nor sent again,
    // only where the options ask for it.
    if (values.SaveLogFile != 0 && HasOption(values.LogOptions, log_options::kFindRepeats)) {
        context.ReportAlreadyLogged =
            LogHoldsException(context.LogFileName, static_cast<int>(values.LogMaxReports), snapshot.ExceptionID);
    }
    const std::string mainModuleFile = ModuleFileOf(nullptr);
    // Shared and const, so the snapshot and the options hold one copy; _BugReport is the full
    // report text.
    snapshot.TextVariables = std::make_shared<const TTextVariables>(TTextVariables{
        {"_MainModuleName", ExtractFileName(mainModuleFile)},
        {"_MainModuleDesc", GetModuleVersionText(GetModuleHandleA(nullptr), mainModuleFile).Description},
        {"_MainModuleVer", facts.MainModuleVersion},
        {"_ExceptModuleName", ExtractFileName(exceptModuleFile)},
        {"_ExceptModuleDesc", exceptModule.Description},
        {"_ExceptModuleVer", exceptModule.Version},
        {"_ExceptMsg", facts.ExceptionMessage},
        {"_BugReport", context.Report.ReportText},
        {"_LineBreak", "\r\n"},
    });
    // Every expansion through the options in force uses these values from here on.
    context.Options.SetTextVariables(snapshot.TextVariables);
}

}  // namespace crashreport
