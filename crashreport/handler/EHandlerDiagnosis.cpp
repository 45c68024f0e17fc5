#include "crashreport/handler/EHandlerDiagnosis.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/EThreadStack.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/handler/ESaveReport.h"
#include "crashreport/leaks/ELeaksText.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/manager/EFileVersion.h"
#include "crashreport/manager/EObjectChecks.h"
#include "crashreport/report/EExceptionID.h"
#include "crashreport/report/EReportAssembler.h"
#include "crashreport/report/EReportGeneral.h"
#include "crashreport/report/EReportSystemFacts.h"
#include "crashreport/report/EReportTables.h"

#include <cstdio>
#include <optional>

namespace crashreport {
namespace {

double ProcessStartTime() {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
    FILETIME local;
    FileTimeToLocalFileTime(&creation, &local);
    return FileTimeToDateTime(local);
}

// The access violation's own words, when its Windows record can be read
// and the address lies in a module.
std::optional<std::string> AccessViolationText(const TExceptionHandlingRequest& request, uintptr_t address) {
    if (!request.Exception.InheritsFrom("EAccessViolation")) return std::nullopt;
    const EXCEPTION_RECORD* record = request.Params.ExceptionRecordPtr;
    if (!record || !IsValidBlockAddr(record, sizeof *record) || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        record->NumberParameters < 2) {
        return std::nullopt;
    }
    const HMODULE module = ModuleOfAddress(reinterpret_cast<const void*>(address));
    if (!module) return std::nullopt;
    return AccessViolationMessage(static_cast<uint32_t>(address), ExtractFileName(ModuleFileOf(module)),
                                  record->ExceptionInformation[0] == 1,
                                  static_cast<uint32_t>(record->ExceptionInformation[1]));
}

// The group caption of a call-stack row: its leak, or its thread with the
// priority the thread has now and the class of its framework thread object.
std::string ThreadCaption(const THandlerContext& context, const TCallStackTableRow& row) {
    if (row.Leak) {
        return LeakTitleText(*row.Leak, [&](TRavelinText text) { return context.Options.GetExpandedText(text); });
    }
    TThreadHeader thread;
    thread.ThreadFlag = row.ThreadFlag;
    // Every walked stack starts where its thread stands; only the raising
    // thread's start is the exception's.
    thread.FirstOfStack = row.FirstOfStack && row.ThreadID == context.RaisingThreadID;
    thread.ThreadID = row.ThreadID;
    const std::optional<int> priority = OwnThreadPriority(row.ThreadID);
    thread.Priority = priority ? std::to_string(*priority) : "??";
    thread.IsMainThread = row.ThreadID == MainThreadFacts().ThreadID;
    if (const int index = context.Threads ? context.Threads->IndexOfThreadID(row.ThreadID) : -1; index >= 0) {
        thread.ClassName = context.Threads->GetItem(index)->ClassName;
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
    record.ExceptionAddress = reinterpret_cast<const void*>(context.ExceptAddress);
    record.ExceptionThreadID = context.RaisingThreadID;
    record.ExceptionRecordPtr = request.Params.ExceptionRecordPtr;
    record.ContextPtr = request.Params.ContextPtr;
    record.ReportText = context.Report.ReportText.c_str();
    record.ModulesList = &context.Modules;
    record.CallStack = &context.CallStack;
    record.Options = &context.Options;
}

}  // namespace

std::string ExceptionClassNameOf(const TExceptionHandlingRequest& request) {
    return request.Exception.Type ? request.Exception.ClassName() : ExceptionClassText(nullptr);
}

std::string ExceptionMessageOf(const TExceptionHandlingRequest& request, uintptr_t address) {
    if (!request.Exception.InheritsFrom("std::exception")) return ExceptionMessageText(std::nullopt);
    if (const std::optional<std::string> violation = AccessViolationText(request, address)) {
        return ExceptionMessageText(*violation);
    }
    // Read while the raising thread waited (TRaiseCopies).
    const TRaiseCopies* copies = request.Copies.get();
    if (copies && copies->MessageFault) {
        const EXCEPTION_RECORD& fault = *copies->MessageFault;
        char text[128];
        std::snprintf(text, sizeof text, "The exception's message cannot be read (exception %08lX at address %08lX).",
                      fault.ExceptionCode, reinterpret_cast<unsigned long>(fault.ExceptionAddress));
        return text;
    }
    return ExceptionMessageText(copies && copies->Message ? *copies->Message : std::string());
}

void AssignExceptionID(THandlerContext& context) {
    context.Step = THandlerStep::CallStacks;
    context.MainModuleText = GetModuleText(GetModuleHandleA(nullptr));
    context.ExceptionModuleText = GetModuleText(ModuleOfAddress(context.Request.ExceptAddress));
    context.ExceptionID = ComputeExceptionID(context.MainModuleText, context.ExceptionModuleText,
                                             context.ExceptionClassName, context.CallStack);
}

void BuildReport(THandlerContext& context) {
    context.Step = THandlerStep::Continue;
    context.ContinueFlag = 1;
    context.Step = THandlerStep::Report;
    const TRavelinOptionValues& values = context.Values();
    if (HasOption(values.LogOptions, log_options::kModulesAndProcesses)) context.Modules.RefreshModulesList();

    context.Step = THandlerStep::ReportFacts;
    TReportDiagnosis diagnosis;
    TGeneralFacts& facts = diagnosis.General;
    facts.StartTime = ProcessStartTime();
    facts.ExceptionTime = context.ExceptionTime;
    facts.UTCOffsetMinutes = GetUTCOffsetMinutes();
    facts.MainModuleText = context.MainModuleText;
    facts.MainModuleVersion = GetMainModuleVersion();
    facts.Parameters = GetCommandLineParameters();
    if (const auto main = context.Modules.GetModuleInfo(GetModuleHandleA(nullptr))) facts.BuildTime = main->BuildTime;
    facts.ExceptionAddress = static_cast<uint32_t>(context.ExceptAddress);
    facts.ExceptionModuleText = context.ExceptionModuleText;
    const HMODULE exceptModuleHandle = ModuleOfAddress(context.Request.ExceptAddress);
    const std::string exceptModuleFile = ModuleFileOf(exceptModuleHandle);
    const TFileVersionText exceptModule = GetModuleVersionText(exceptModuleHandle, exceptModuleFile);
    facts.ExceptionModuleVersion = exceptModule.Version;
    facts.ExceptionClassName = context.ExceptionClassName;
    facts.ExceptionMessage = context.ExceptionMessage;
    facts.ExceptionID = context.ExceptionID;
    facts.UserEmail = values.SMTPFrom;
    const bool webApplication = context.Request.CallerKind == TCallerKind::Web;
    GatherSystemFacts(facts, webApplication);
    if (!webApplication) {
        facts.ControlClass = context.Request.Params.FocusClassName;
        facts.ControlText = context.Request.Params.FocusText;
    }
    diagnosis.CallStack = &context.CallStack;
    diagnosis.CallStackKinds = CallStackKindsMask(context.Options);
    diagnosis.GroupCaption = [&context](const TCallStackTableRow& row) { return ThreadCaption(context, row); };
    diagnosis.Modules = &context.Modules;
    if (HasOption(values.LogOptions, log_options::kModulesAndProcesses)) {
        RefreshProcessesList(context.Processes);
        context.ProcessesListed = true;
        diagnosis.Processes = &context.Processes;
    }
    diagnosis.Context = context.Request.Params.ContextPtr;
    diagnosis.StackPosition = context.Request.Params.ContextPtr
                                  ? reinterpret_cast<const void*>(context.Request.Params.ContextPtr->Esp)
                                  : nullptr;
    diagnosis.ExceptAddress = static_cast<uint32_t>(context.ExceptAddress);
    diagnosis.SourceLookup = ModulesSourceLookup(context.Modules);

    context.Step = THandlerStep::ReportText;
    const TReportParts parts = context.Services.buildReportText(diagnosis, context.Options);
    const std::string text = parts.Text();
    context.DialogIntro = parts.DialogIntro;
    context.AssemblerText = parts.AssemblerText;
    context.CPUText = parts.CPUText;
    context.Report = TDialogReport{parts.GeneralText, text, text, text};
    context.CopyToClipboardChecked = false;
    FillRecord(context);
    SetCurrentExceptionRecord(context.Record);

    context.LogFileName = LogFileNameOf(context);
    context.ReportAlreadyLogged = false;
    // A repeat is counted in the log, and neither logged nor sent again,
    // only where the options ask for it.
    if (values.SaveLogFile != 0 && HasOption(values.LogOptions, log_options::kFindRepeats)) {
        context.ReportAlreadyLogged =
            CountRepeatInLog(context.LogFileName, static_cast<int>(values.LogMaxReports), context.ExceptionID);
    }
    context.Step = THandlerStep::ClearLastError;
    ClearLastRavelinError();
    context.Step = THandlerStep::EnvironmentVariables;
    const std::string mainModuleFile = ModuleFileOf(nullptr);
    SetEnvironmentVariableA("_MainModuleName", ExtractFileName(mainModuleFile).c_str());
    SetEnvironmentVariableA("_MainModuleDesc",
                            GetModuleVersionText(GetModuleHandleA(nullptr), mainModuleFile).Description.c_str());
    SetEnvironmentVariableA("_MainModuleVer", facts.MainModuleVersion.c_str());
    SetEnvironmentVariableA("_ExceptModuleName", ExtractFileName(exceptModuleFile).c_str());
    SetEnvironmentVariableA("_ExceptModuleDesc", exceptModule.Description.c_str());
    SetEnvironmentVariableA("_ExceptModuleVer", exceptModule.Version.c_str());
    SetEnvironmentVariableA("_ExceptMsg", facts.ExceptionMessage.c_str());
    SetEnvironmentVariableA("_BugReport", context.Report.ReportText.c_str());
    SetEnvironmentVariableA("_LineBreak", "\r\n");
}

std::string LogFileNameOf(const THandlerContext& context) {
    return ExpandEnvVars(context.Options.GetLogFileName(context.OptionsModuleName));
}

}  // namespace crashreport
