#include "crashreport/capture/EExceptionLog.h"

#include "crashreport/callstack/ECallStackText.h"
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/ECxxRoads.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EFrameworkHandler.h"
#include "crashreport/capture/EFreezeThread.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/capture/EHookReplacements.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/capture/EUnhandledFilter.h"
#include "crashreport/capture/EWebHooks.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/machinecode/EHook.h"
#include "crashreport/manager/EInternalError.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"

#include <atomic>
#include <memory>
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
        auto* mail = runtime ? runtime->HandlerParts().mailInternalError : nullptr;
        return mail && mail(recipient, subject, fileName);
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
    if (runtime->MainThread.Handle) CloseHandle(runtime->MainThread.Handle);
    delete runtime;
}

// The freeze watchdog of a library that hands its exceptions to its host
// is the host's, when its options defer to the host.
bool WatchdogLeftToHost(const TCaptureRuntime& runtime) {
    return runtime.ForwardToMainModule && runtime.ModuleOptions &&
           HasOption(runtime.ModuleOptions->values().HandlingOptions, handling_options::kDeferToHost);
}

void ApplyWatchdogSwitches(TCaptureRuntime& runtime, const TRavelinModuleOptions& options) {
    if (options.Activate() && options.values().FreezeActivate && !WatchdogLeftToHost(runtime)) {
        runtime.Watchdog.Start();
    } else {
        runtime.Watchdog.Stop();
    }
}

void StartUp() {
    SetInternalErrorHandler(LibraryInternalErrorHandler);
    InitializeThreadExceptionData();
    // The main thread's block, made now rather than inside its first fault.
    CurrentThreadExceptionData();
    // In force from here on, the shutdown frees it (a start-up that fails
    // further on leaves what it did to the shutdown, too).
    TCaptureRuntime* const runtime = new TCaptureRuntime(startUpSeams);
    SetCaptureRuntime(runtime);
    wchar_t folder[MAX_PATH];
    const DWORD folderLength = GetCurrentDirectoryW(MAX_PATH, folder);
    if (folderLength > 0 && folderLength < MAX_PATH) {
        runtime->StartFolder = framework::WideToCp936(std::wstring(folder, folderLength));
    }

    const std::string moduleFileName = framework::WideToCp936(framework::ModuleFileName(ThisModule()));
    runtime->ModuleOptions = std::make_unique<TRavelinModuleOptionsEx>(moduleFileName);
    const TModuleOptionsLoader load = startUpSeams.loadOptions ? startUpSeams.loadOptions : LoadStoredOptions;
    if (!load(*runtime->ModuleOptions)) {
        RetireRuntime(runtime);
        return;
    }
    // The options in force from now on, where the process's other modules
    // read them.
    runtime->ModuleOptions->StoreShared();
    runtime->ForwardToMainModule = HostCarriesReporter();
    // The working copy has no module handle: what is changed in it while a
    // report is made never counts as the module's own options.
    runtime->ActiveOptions = std::make_unique<TRavelinModuleOptionsEx>("");
    runtime->ActiveOptions->SetModuleName(moduleFileName);
    runtime->ActiveOptions->Assign(*runtime->ModuleOptions);

    TMainThreadFacts& main = runtime->MainThread;
    main.ThreadID = GetCurrentThreadId();
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main.Handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    main.StackTop = reinterpret_cast<uintptr_t>(GetStackBase());
    main.Data = CurrentThreadExceptionData();
    TRavelinThreadRecord& record = runtime->Threads.AddNew();
    record.ThreadID = main.ThreadID;
    record.Handle = main.Handle;
    record.HookFields[hfStackTop] = static_cast<uint32_t>(main.StackTop);

    // GCC's code registers no structured-exception frames of its own (its
    // unwinder works from tables), so no handler of a run time is known:
    // only frames that foreign code registered can make an exception count
    // as handled.
    runtime->SEHAnalyzer.SetRunTimeHandlers({});

    InitializeDispatcher();
    runtime->HandlingSwitch = true;

    InstallCxxRoads();
    InstallUnhandledFilter();
    InstallFrameworkHandler();
    InitializeEHook();
    InstallHookReplacements();
    InstallWebHooks();
    runtime->HooksInstalled = true;

    ApplyWatchdogSwitches(*runtime, *runtime->ModuleOptions);
}

void ShutDown() {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (!runtime) return;
    FinalizeDispatcher();
    if (auto* shuttingDown = runtime->HandlerParts().shuttingDown) shuttingDown(*runtime->ModuleOptions);
    runtime->Watchdog.Stop();
    if (runtime->HooksInstalled) {
        RemoveFrameworkHandler();
        RemoveUnhandledFilter();
        RemoveCxxRoads();
        // Undoes the import hooks.
        FinalizeEHook();
        runtime->HooksInstalled = false;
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

void TRavelinModuleOptionsEx::ApplyWatchdogSwitches() {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (runtime && this == runtime->ModuleOptions.get()) crashreport::ApplyWatchdogSwitches(*runtime, *this);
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
    startUpSeams = seams;
    unit.Initialize(StartUp);
}
void FinalizeExceptionLog() { unit.Finalize(ShutDown); }

TRavelinModuleOptionsEx* ActiveExceptionOptions() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->ActiveOptions.get() : nullptr;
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

TRavelinModuleOptionsEx* ModuleOptions() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->ModuleOptions.get() : nullptr;
}

TRavelinThreadsList* RavelinThreadsList() {
    TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? &runtime->Threads : nullptr;
}

TSEHAnalyzer* SEHAnalyzer() {
    TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? &runtime->SEHAnalyzer : nullptr;
}

void SetForcedTermination(TTerminateOperation operation) {
    TCaptureRuntime* runtime = CaptureRuntime();
    if (!runtime) return;
    runtime->ForcedOperation = operation;
    runtime->ForcedTermination = true;
    TRavelinModuleOptionsEx* options =
        IsExceptionBeingHandled() ? runtime->ActiveOptions.get() : runtime->ModuleOptions.get();
    if (options) options->Set(&TRavelinOptionValues::TerminateOperation, static_cast<uint8_t>(operation));
}

bool ForcedTermination() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime && runtime->ForcedTermination;
}

TTerminateOperation ForcedTerminationOperation() {
    const TCaptureRuntime* runtime = CaptureRuntime();
    return runtime ? runtime->ForcedOperation.load() : TTerminateOperation::None;
}

}  // namespace crashreport
