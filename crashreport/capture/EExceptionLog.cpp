#include "crashreport/capture/EExceptionLog.h"

#include "crashreport/callstack/ECallStackText.h"
#include "crashreport/callstack/EModuleFactsCache.h"
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/ECxxRoads.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EFrameworkHandler.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/capture/EHookReplacements.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/capture/EUnhandledFilter.h"
#include "crashreport/capture/EWebHooks.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/machinecode/EHook.h"
#include "crashreport/manager/EInternalError.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <stdexcept>

namespace crashreport {
namespace {

TUnitLifetime unit("ExceptionLog");
// The seams of the start-up under way: InitializeExceptionLog writes them
// just before its counted start-up, which reads them.
TCaptureSeams startUpSeams;

// Only the options: the debug data is inflated when a stack is resolved.
bool LoadStoredOptions(TRavelinModuleOptions& options) {
    const std::optional<TRVDataContents> contents =
        ReadRVDataResource(GetRVDataResource(ThisModule()), false);
    if (!contents) return false;
    try {
        framework::ByteReader stream(framework::AsBytes(contents->OptionsStream));
        options.LoadFromStream(stream, contents->Version);
    } catch (const EOptionsStreamError&) {
        // Damaged data counts as none, as it does for the modules list.
        return false;
    }
    return true;
}

// This module is a library inside a program that carries reporter data of
// this version.
bool HostCarriesReporter() {
    const HMODULE host = GetModuleHandleW(nullptr);
    if (ThisModule() == host) return false;
    const std::optional<TRVDataContents> contents = ReadRVDataResource(GetRVDataResource(host), false);
    return contents && contents->Version == kRavelinDataVersion;
}

// The modules whose names the internal-error report's stacks give; their
// enciphered debug data is opened with the password that the module's own
// handlers answer.
TRavelinModulesList& InternalErrorModules() {
    static TRavelinModulesList modules(AskModulePassword);
    return modules;
}

TInternalErrorServices LibraryServices() {
    TInternalErrorServices services;
    services.isDeveloperRun = [] { return IsDebuggerPresent() != FALSE; };
    SetInternalErrorCallStack(services, InternalErrorModules());
    services.ask = [](const std::string& text, const std::string& caption) {
        return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONERROR | MB_TASKMODAL) == IDYES;
    };
    services.sendByMailClient = [](const std::string& recipient, const std::string& subject,
                                   const std::string& fileName) {
        const TCaptureRuntime* runtime = CaptureRuntime();
        return runtime && runtime->MailInternalError(recipient, subject, fileName);
    };
    services.inform = [](const std::string& text, const std::string& caption) {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    };
    return services;
}

void LibraryInternalErrorHandler(const std::string& label, std::exception_ptr error) {
    static const TRavelinModuleOptions fallback("");
    const TRavelinModuleOptionsEx* options = ActiveExceptionOptions();
    HandleInternalError(label, error, options ? *options : fallback, LibraryServices());
}

// Takes `runtime` out of force and frees it.
void RetireRuntime(TCaptureRuntime* runtime) {
    SetCaptureRuntime(nullptr);
    {
        // A dispatch that found the runtime just before it went finishes
        // before it is freed.
        const THandlerLockScope drain(runtime);
    }
    delete runtime;
}

void StartUp() {
    SetInternalErrorHandler(startUpSeams.internalError ? startUpSeams.internalError : LibraryInternalErrorHandler);
    InitializeThreadExceptionData();
    // The main thread's block, made now rather than inside its first fault.
    CurrentThreadExceptionData();
    // In force from here on, the shutdown frees it (a start-up that fails
    // further on leaves what it did to the shutdown, too).
    TCaptureRuntime* const runtime = new TCaptureRuntime(startUpSeams, HostCarriesReporter());
    SetCaptureRuntime(runtime);
    const std::string moduleFileName = framework::WideToCp936(framework::ModuleFileName(ThisModule()));
    if (!runtime->LoadOptions(moduleFileName, LoadStoredOptions)) {
        RetireRuntime(runtime);
        return;
    }
    runtime->RecordMainThread();

    InitializeDispatcher();
    runtime->SwitchHandlingOn();

    InstallCxxRoads();
    InstallUnhandledFilter();
    InstallFrameworkHandler();
    InitializeEHook();
    InstallHookReplacements();
    InstallWebHooks();
    runtime->MarkRoadsInstalled();

    runtime->ApplyWatchdogSwitches();
}

void ShutDown() {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (!runtime) return;
    runtime->StopModulesGatherer();
    ModuleFactsCache().Clear();
    FinalizeDispatcher();
    runtime->NotifyShuttingDown();
    runtime->StopWatchdog();
    if (runtime->TakeRoadsDown()) {
        RemoveFrameworkHandler();
        RemoveUnhandledFilter();
        RemoveCxxRoads();
        // Undoes the import hooks.
        FinalizeEHook();
    }
    RetireRuntime(runtime);
}

}  // namespace

void TRavelinModuleOptionsEx::SetActivate(bool value) {
    const bool changed = value != Activate();
    TRavelinModuleOptions::SetActivate(value);
    if (changed) ApplyWatchdogSwitches();
}

void TRavelinModuleOptionsEx::SetFreezeActivate(bool value) {
    const bool changed = value != values().FreezeActivate;
    TRavelinModuleOptions::SetFreezeActivate(value);
    if (changed) ApplyWatchdogSwitches();
}

void TRavelinModuleOptionsEx::ApplyWatchdogSwitches() const {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (runtime && this == runtime->ModuleOptions()) runtime->ApplyWatchdogSwitches();
}

void TRavelinModuleOptionsEx::StoreShared() {
    if (!loadingShared_ && ModuleHandle()) StoreSharedOptions(ModuleHandle(), *this, shared_);
}

void TRavelinModuleOptionsEx::LoadShared() {
    if (!ModuleHandle()) return;
    loadingShared_ = true;
    LoadSharedOptions(ModuleHandle(), *this);
    loadingShared_ = false;
}

void InitializeExceptionLog(const TCaptureSeams& seams) {
    InitializeECore();
    startUpSeams = seams;
    unit.Initialize(StartUp);
}

void FinalizeExceptionLog() {
    unit.Finalize(ShutDown);
    FinalizeECore();
}

TRavelinModuleOptionsEx& CurrentRavelinOptions() {
    TRavelinModuleOptionsEx* options = ModuleOptions();
    if (!options) {
        const std::string name =
            framework::WideToUtf8(framework::ExtractFileName(framework::ModuleFileName(ThisModule())));
        throw std::logic_error("\r\nCannot use 'CurrentRavelinOptions' function in module \"" + name +
                               "\" without activate Ravelin.\r\nTo activate Ravelin use the new IDE \"Project/Ravelin "
                               "Options...\" menu.");
    }
    return *options;
}

}  // namespace crashreport
