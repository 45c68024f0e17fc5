/*
 * Runs the handler's first stage over a THandlerSnapshot and a THandlerContext. BeginHandling
 * fills the snapshot from the request, and it must run before ChooseOptions, which looks up the
 * faulting module by the snapshot's ExceptAddress. ChooseOptions copies the chosen module's
 * options into the context and records the shared bytes it saw. ApplyExceptionFilters then resets
 * and sets the dialog type, action and handling choice, which DecideReporting reads. Each stage
 * sets context.Step before its work.
 */
#include "crashreport/handler/EHandlerOptionsStage.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/handler/EExceptionFilters.h"
#include "crashreport/handler/EHandlerFacts.h"
#include "crashreport/machinecode/EPEImage.h"
#include "crashreport/web/EWebTools.h"

#include <stdexcept>

namespace crashreport {
namespace {

TOutputMode OutputModeOf(TCallerKind caller) {
    switch (caller) {
    // A web caller always gets a web page; a hooks caller gets one only when this module is a web
    // application, and otherwise falls through to the main executable's image check.
    case TCallerKind::Web: return TOutputMode::WebPage;
    case TCallerKind::Hooks:
        if (IsWebApplication(ThisModule())) return TOutputMode::WebPage;
        [[fallthrough]];
    default:
        return IsConsoleImage(GetModuleHandleW(nullptr)) ? TOutputMode::Console : TOutputMode::Dialog;
    }
}

// A UTC file time as a local date-time (days since 1899-12-30) and as a
// local SYSTEMTIME.
void LocalTimes(const FILETIME& utc, TDateTime& dateTime, SYSTEMTIME& systemTime) {
    FILETIME local;
    // The time is made local before it is split, so that the date-time and the SYSTEMTIME agree.
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &systemTime);
    dateTime = FileTimeToDateTime(local);
}

// The options of `module` when it is built with the reporter: this
// module's own live options, or those another module carries in its
// RVDATA; nullptr for a module without.
const TRavelinModuleOptions* OptionsOfModule(THandlerContext& context, HMODULE module) {
    // A null candidate gives nullptr, so ChooseOptions moves on to its next candidate.
    if (!module) return nullptr;
    // This module's options are already live, so nothing is reloaded.
    if (module == ThisModule()) return ModuleOptions();
    const auto record = context.Modules.GetModuleInfo(module);
    // A module that the module list does not know, or one without DebugData, counts as not built
    // with the reporter.
    if (!record || !record->DebugData) return nullptr;
    // As that module's reporter holds them now.
    LoadSharedOptions(module, *record->Options);
    // The pointer is owned by the module record in context.Modules.
    return record->Options.get();
}

}  // namespace

void BeginHandling(THandlerSnapshot& snapshot, const TExceptionHandlingRequest& request) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LocalTimes(now, snapshot.ExceptionTime, snapshot.ExceptionLocalTime);
    if (TRavelinThreadsList* threads = RavelinThreadsList()) {
        // The copy keeps the threads as they were when the exception was raised.
        snapshot.Threads = std::make_unique<TThreadsSnapshot>(*threads);
    }
    // Every road hands over the address of the raise's call instruction
    // itself (a language raise included), so it is taken as it is.
    snapshot.ExceptAddress = reinterpret_cast<uintptr_t>(request.ExceptAddress);
    // A ThreadID of 0 means the request named no thread, so the handling thread's own ID is taken.
    snapshot.RaisingThreadID = request.Params.ThreadID ? request.Params.ThreadID : GetCurrentThreadId();
    snapshot.MainThreadID = MainThreadFacts().ThreadID;
    snapshot.OutputMode = OutputModeOf(request.CallerKind);
    snapshot.ExceptionClassName = ExceptionClassNameOf(request);
    // This needs ExceptAddress, which is set above.
    snapshot.ExceptionMessage = ExceptionMessageOf(request, snapshot.ExceptAddress);
}

void ChooseOptions(THandlerSnapshot& snapshot, THandlerContext& context) {
    // Without this module's own options there is nothing to fall back on, so handling stops with
    // logic_error.
    if (!ModuleOptions()) throw std::logic_error("The crash reporter is not started.");
    const HMODULE mainModule = GetModuleHandleA(nullptr);
    // When the exception was caught in this module, the other module is the main program;
    // otherwise it is this module.
    const HMODULE otherModule = context.Request.Module == ThisModule() ? mainModule : ThisModule();
    const TRavelinModuleOptions* chosen = nullptr;
    snapshot.OptionsModule = ThisModule();
    // When start-up forwarded to the main module, only its options are read: there are no
    // candidates and no kDeferToHost check.
    if (ForwardToMainModule()) {
        snapshot.OptionsModule = mainModule;
        chosen = OptionsOfModule(context, mainModule);
    } else {
        // The candidates are tried in order: the module holding the faulting address, the module
        // that caught the exception, then the other one.
        const HMODULE candidates[] = {ModuleOfAddress(reinterpret_cast<const void*>(snapshot.ExceptAddress)),
                                      context.Request.Module, otherModule};
        const THandlerStep steps[] = {THandlerStep::OptionsOfFaultingModule, THandlerStep::OptionsOfCatchingModule,
                                      THandlerStep::OptionsOfOtherModule};
        // Step is set before each read, and the loop stops at the first module that carries
        // options.
        for (int i = 0; i < 3 && !chosen; ++i) {
            context.Step = steps[i];
            chosen = OptionsOfModule(context, candidates[i]);
            if (chosen) snapshot.OptionsModule = candidates[i];
        }
        const TRavelinModuleOptions* forwarded = OptionsOfModule(context, otherModule);
        // The choice is handed over only when the chosen options defer and the other module has
        // options. For example, a library whose options set kDeferToHost while the main program
        // carries options ends up with the main program's.
        if (chosen && HasOption(chosen->values().HandlingOptions, handling_options::kDeferToHost) && forwarded) {
            chosen = forwarded;
            snapshot.OptionsModule = otherModule;
        }
    }
    // A module that could not be read leaves this module's own options.
    if (!chosen) {
        chosen = ModuleOptions();
        snapshot.OptionsModule = ThisModule();
    }
    // The log and the report files are named after the module whose
    // options are in force.
    snapshot.OptionsModuleName = ModuleFileOf(snapshot.OptionsModule);
    // These bytes are the baseline that TakeChangedOptions compares against later, to see whether
    // the module's reporter changed its options.
    context.SharedOptionsSeen = SharedOptionsBytes(snapshot.OptionsModule);
    // The options are copied, so the IDE overrides below and later changes leave the module's own
    // options untouched.
    context.Options.Assign(*chosen);
    context.Options.SetModuleName(snapshot.OptionsModuleName);
    context.Step = THandlerStep::DevelopmentEnvironment;
    if (IsIDEProcess()) {
        context.Options.Set(&TRavelinOptionValues::DialogOptions,
                            WithOption(context.Values().DialogOptions, dialog_options::kColouredStyle, false));
        context.Options.SetText(txClassicErrorMessage, "The IDE has raised an exception.\r\n ");
        context.Options.SetText(txClassicRestart, "Restart the IDE");
    }
}

void ApplyExceptionFilters(THandlerContext& context) {
    context.Step = THandlerStep::DialogChoice;
    const TRavelinOptionValues& values = context.Values();
    // The defaults are reset on every call: the options' dialog, no action, reported, no message.
    const TExceptionDialogType optionsDialogType = AsExceptionDialogType(values.ExceptionDialogType);
    context.DialogType = optionsDialogType;
    context.DialogTypeByFilter = false;
    context.Action = TTerminateOperation::None;
    context.HandlerChoice = TFilterHandlerType::Reported;
    context.FilterMessage.clear();

    context.Step = THandlerStep::Filters;
    // Thread-framework exceptions, and options with filters turned off, keep these defaults.
    if (context.Request.Kind == TExceptionKind::ThreadFramework || values.UseExceptionFilters == 0) return;
    const TRavelinExceptionsFilters& filters = context.Options.ExceptionsFilters();
    const int index = FindExceptionFilter(filters, context.Request.Exception, context.Request.Params.HandledFlag);
    // A negative index means no filter matched.
    if (index < 0) return;
    const TFilterChoice choice = FilterChoice(filters.Items()[static_cast<size_t>(index)], optionsDialogType);
    context.Action = choice.Action;
    context.HandlerChoice = choice.HandlerChoice;
    context.DialogType = choice.DialogType;
    // This flag stops ShowReport from putting the options' dialog type back.
    context.DialogTypeByFilter = true;
    context.FilterMessage = context.Options.ExpandText(choice.DialogMessage);
}

bool DecideReporting(THandlerContext& context) {
    context.Step = THandlerStep::HandlerChoice;
    if (context.HandlerChoice == TFilterHandlerType::Reported) return true;
    // Handled is true only for HandledWithoutReport; any other choice that is not Reported leaves
    // it false.
    context.Handled = context.HandlerChoice == TFilterHandlerType::HandledWithoutReport;
    return false;
}

}  // namespace crashreport
