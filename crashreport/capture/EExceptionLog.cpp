#include "crashreport/capture/EExceptionLog.h"

#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/ECaptureState.h"
#include "crashreport/capture/ECxxRoads.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EFrameworkHandler.h"
#include "crashreport/capture/EFreezeThread.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/capture/EHookReplacements.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/capture/EUnhandledFilter.h"
#include "crashreport/callstack/ECallStackText.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/machinecode/EHook.h"
#include "crashreport/manager/EInternalError.h"
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/EOSInfo.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <atomic>
#include <memory>
#include <stdexcept>

namespace crashreport {
namespace {

TUnitLifetime unit("ExceptionLog");
TModuleOptionsLoader optionsLoader = nullptr;
std::unique_ptr<TRavelinModuleOptionsEx> activeOptions;
std::unique_ptr<TRavelinModuleOptionsEx> moduleOptions;
std::unique_ptr<TRavelinThreadsList> threadsList;
std::unique_ptr<TSEHAnalyzer> sehAnalyzer;
bool hooksInstalled = false;
std::atomic<bool> forcedTermination{false};
std::atomic<uint8_t> forcedOperation{0};

// Only the options: the debug data is inflated when a stack is resolved.
bool LoadStoredOptions(TRavelinModuleOptions& options) {
    const std::optional<TRVDataContents> contents =
        ReadRVDataResource(GetRVDataResource(GetModuleHandleW(nullptr)), false);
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
    services.sendByMailClient = [](const std::string&, const std::string&, const std::string&) { return false; };
    services.inform = [](const std::string& text, const std::string& caption) {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
    };
    return services;
}

void LibraryInternalErrorHandler(const std::string& label, std::exception_ptr error) {
    static const TRavelinModuleOptions fallback("");
    HandleInternalError(label, error, activeOptions ? *activeOptions : fallback, LibraryServices());
}

void StartUp() {
    SetInternalErrorHandler(LibraryInternalErrorHandler);
    InitializeThreadExceptionData();
    // The main thread's block, made now rather than inside its first fault.
    CurrentThreadExceptionData();
    SetRavelinActive(true);

    moduleOptions = std::make_unique<TRavelinModuleOptionsEx>(framework::WideToCp936(framework::ModuleFileName()));
    if (!(optionsLoader ? optionsLoader : LoadStoredOptions)(*moduleOptions)) {
        SetRavelinActive(false);
        moduleOptions.reset();
        return;
    }
    SetForwardToMainModule(HostCarriesReporter());
    activeOptions = std::make_unique<TRavelinModuleOptionsEx>(framework::WideToCp936(framework::ModuleFileName()));
    activeOptions->Assign(*moduleOptions);

    TMainThreadFacts main;
    main.ThreadID = GetCurrentThreadId();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main.Handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    main.StackTop = reinterpret_cast<uintptr_t>(GetStackBase());
    main.Data = CurrentThreadExceptionData();
    SetMainThreadFacts(main);
    threadsList = std::make_unique<TRavelinThreadsList>();
    TRavelinThreadRecord& record = threadsList->AddNew();
    record.ThreadID = main.ThreadID;
    record.Handle = main.Handle;
    record.HookFields[hfStackTop] = static_cast<uint32_t>(main.StackTop);

    // GCC's code registers no structured-exception frames of its own (its
    // unwinder works from tables), so no handler of a run time is known:
    // only frames that foreign code registered can make an exception count
    // as handled.
    sehAnalyzer = std::make_unique<TSEHAnalyzer>();
    sehAnalyzer->SetRunTimeHandlers({});

    InitializeDispatcher();
    SetHandlingSwitch(true);

    InstallCxxRoads();
    InstallUnhandledFilter();
    InstallFrameworkHandler();
    InitializeEHook();
    InstallHookReplacements();
    hooksInstalled = true;

    if (moduleOptions->Activate() && moduleOptions->values().FreezeActivate) StartFreezeWatchdog();
}

void ShutDown() {
    if (!IsRavelinActive()) return;
    FinalizeDispatcher();
    StopFreezeWatchdog();
    if (hooksInstalled) {
        RemoveFrameworkHandler();
        RemoveUnhandledFilter();
        RemoveCxxRoads();
        // Undoes the import hooks.
        FinalizeEHook();
        hooksInstalled = false;
    }
    SetHandlingSwitch(IsThreadHandled(GetCurrentThreadId()) && IsHandlingSwitchOn());
    SetRavelinActive(false);
    SetForwardToMainModule(false);
    threadsList.reset();
    sehAnalyzer.reset();
    activeOptions.reset();
    moduleOptions.reset();
    if (MainThreadFacts().Handle) CloseHandle(MainThreadFacts().Handle);
    SetMainThreadFacts({});
}

}  // namespace

void TRavelinModuleOptionsEx::SetActivate(bool value) {
    const bool changed = value != Activate();
    TRavelinModuleOptions::SetActivate(value);
    if (changed && this == moduleOptions.get()) ApplyWatchdogSwitches();
}

void TRavelinModuleOptionsEx::SetFreezeActivate(bool value) {
    const bool changed = value != values().FreezeActivate;
    TRavelinModuleOptions::SetFreezeActivate(value);
    if (changed && this == moduleOptions.get()) ApplyWatchdogSwitches();
}

void TRavelinModuleOptionsEx::ApplyWatchdogSwitches() {
    if (!IsRavelinActive()) return;
    if (Activate() && values().FreezeActivate) {
        StartFreezeWatchdog();
    } else {
        StopFreezeWatchdog();
    }
}

void SetModuleOptionsLoader(TModuleOptionsLoader loader) { optionsLoader = loader; }

void InitializeExceptionLog() { unit.Initialize(StartUp); }
void FinalizeExceptionLog() { unit.Finalize(ShutDown); }

TRavelinModuleOptionsEx* ActiveExceptionOptions() { return activeOptions.get(); }

TRavelinModuleOptionsEx& CurrentRavelinOptions() {
    if (!moduleOptions) {
        const std::string name = framework::WideToUtf8(framework::ExtractFileName(framework::ModuleFileName()));
        throw std::logic_error("\r\nCannot use 'CurrentRavelinOptions' function in module \"" + name +
                               "\" without activate Ravelin.\r\nTo activate Ravelin use the new IDE \"Project/Ravelin "
                               "Options...\" menu.");
    }
    return *moduleOptions;
}

TRavelinModuleOptionsEx* ModuleOptions() { return moduleOptions.get(); }

TRavelinThreadsList* RavelinThreadsList() { return threadsList.get(); }

TSEHAnalyzer* SEHAnalyzer() { return sehAnalyzer.get(); }

void SetForcedTermination(uint8_t operation) {
    if (!IsRavelinActive()) return;
    forcedOperation = operation;
    forcedTermination = true;
    TRavelinModuleOptionsEx* options = IsExceptionBeingHandled() ? activeOptions.get() : moduleOptions.get();
    if (options) options->Set(&TRavelinOptionValues::TerminateOperation, operation);
}

bool ForcedTermination() { return forcedTermination; }

uint8_t ForcedTerminationOperation() { return forcedOperation; }

}  // namespace crashreport
