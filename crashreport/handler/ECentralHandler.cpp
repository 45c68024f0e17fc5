#include "crashreport/handler/ECentralHandler.h"

#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/capture/ECaptureState.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EHookExports.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreUnits.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/EFileVersion.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/core/ELeaksText.h"
#include "crashreport/core/EModulesList.h"
#include "crashreport/core/EThreadStack.h"
#include "crashreport/core/EWindowHelpers.h"
#include "crashreport/dialogs/EExceptionDialog.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/handler/EExceptionFilters.h"
#include "crashreport/handler/EHandlerSend.h"
#include "crashreport/handler/EHandlerState.h"
#include "crashreport/handler/EHandlerWebPage.h"
#include "crashreport/handler/ELeaksHandOff.h"
#include "crashreport/handler/EStaticObject.h"
#include "crashreport/handler/ESaveReport.h"
#include "crashreport/report/EExceptionID.h"
#include "crashreport/report/ELogFile.h"
#include "crashreport/report/EReportAssembler.h"
#include "crashreport/report/EReportFiles.h"
#include "crashreport/report/EReportSystemFacts.h"
#include "crashreport/report/EScreenshot.h"
#include "crashreport/report/EWebTools.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace crashreport {
namespace {

THandlerServices& Services() { return TStaticObject<THandlerServices>::Get(); }

// The entry flag of stacks walked now, as against a thread's creation stack
// (flag 0): the report captions them as the exception's or a running thread.
constexpr uint8_t kLiveStackEntry = 1;

enum class TOutputMode { Dialog, Console, WebPage };

std::string BareName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ModuleFileName(HMODULE module) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    return std::string(path, length);
}

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const char*>(address), &module)) {
        return nullptr;
    }
    return module;
}

bool IsConsoleProgram() {
    const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

TOutputMode OutputModeOf(TCallerKind caller) {
    switch (caller) {
    case TCallerKind::Web: return TOutputMode::WebPage;
    case TCallerKind::Hooks:
        if (IsWebApplication(ThisModule())) return TOutputMode::WebPage;
        [[fallthrough]];
    default: return IsConsoleProgram() ? TOutputMode::Console : TOutputMode::Dialog;
    }
}

// A UTC file time as a local date-time (days since 1899-12-30).
double LocalDateTime(const FILETIME& utc) {
    FILETIME local;
    FileTimeToLocalFileTime(&utc, &local);
    const uint64_t ticks = (static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    // File times count 100 ns from 1601-01-01, 109205 days before 1899-12-30.
    return static_cast<double>(ticks) / 864000000000.0 - 109205.0;
}

double LocalNow() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return LocalDateTime(now);
}

double ProcessStartTime() {
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
    return LocalDateTime(creation);
}

// A handle of the listed thread that may suspend it and read its context;
// none when the thread is gone (a suspended stale handle could be the
// handling thread's own, which would then wait for ever).
framework::UniqueKernelHandle OpenListedThread(const TRavelinThreadRecord& record) {
    return OpenOwnThread(record.ThreadID, THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT);
}

// Threads the handler holds; each is resumed when the holder goes, on every
// exit of the handler.
class TSuspendedThreads {
public:
    TSuspendedThreads() = default;
    TSuspendedThreads(const TSuspendedThreads&) = delete;
    TSuspendedThreads& operator=(const TSuspendedThreads&) = delete;
    ~TSuspendedThreads() {
        for (const framework::UniqueKernelHandle& thread : threads_) ResumeThread(thread.get());
    }
    void Suspend(framework::UniqueKernelHandle thread) {
        if (thread && SuspendThread(thread.get()) != static_cast<DWORD>(-1)) threads_.push_back(std::move(thread));
    }

private:
    std::vector<framework::UniqueKernelHandle> threads_;
};

// The write lock of a threads list, released on every exit.
class TThreadsListWrite {
public:
    explicit TThreadsListWrite(TRavelinThreadsList& list) : list_(list) { list_.BeginWrite(); }
    ~TThreadsListWrite() { list_.EndWrite(); }
    TThreadsListWrite(const TThreadsListWrite&) = delete;
    TThreadsListWrite& operator=(const TThreadsListWrite&) = delete;

private:
    TRavelinThreadsList& list_;
};

class TExceptionHandling {
public:
    explicit TExceptionHandling(const TExceptionHandlingRequest& request)
        : request_(request), services_(Services()), state_(HandlerState()) {}

    bool Run() {
        state_.ExceptionTime = LocalNow();
        try {
            RunSteps();
        } catch (...) {
            ReportInternalError(std::to_string(state_.HandlerStep), std::current_exception());
        }
        return handled_;
    }

private:
    void Step(int number) { state_.HandlerStep = number; }

    void RunSteps() {
        Step(1);
        TRavelinThreadsList* threads = RavelinThreadsList();
        if (threads) snapshot_ = std::make_unique<TRavelinThreadsList>(*threads);
        // Every road hands over the address of the raise's call instruction
        // itself (a language raise included), so it is taken as it is.
        exceptAddress_ = reinterpret_cast<uintptr_t>(request_.ExceptAddress);
        if (exceptAddress_ != 0) state_.LastFaultAddress = exceptAddress_;
        raisingThreadID_ = request_.Params.ThreadID ? request_.Params.ThreadID : GetCurrentThreadId();
        outputMode_ = OutputModeOf(request_.CallerKind);
        if (threads) threads->SetReported(raisingThreadID_, true);

        ChooseOptions();
        const auto& values = options_->values();

        Step(2);
        SetDialogMessage({});
        state_.DialogType = values.ExceptionDialogType;
        state_.DialogTypeByFilter = 0;
        action_ = 0;
        handlerChoice_ = 2;

        Step(201);
        if (request_.Kind != TExceptionKind::ThreadFramework && values.UseExceptionFilters != 0) {
            const int index = FindExceptionFilter(options_->ExceptionsFilters(), request_.Exception,
                                                  request_.Params.HandledFlag);
            if (index >= 0) {
                const TFilterChoice choice =
                    FilterChoice(options_->ExceptionsFilters()[static_cast<size_t>(index)], values.ExceptionDialogType);
                action_ = choice.Action;
                handlerChoice_ = choice.HandlerChoice;
                state_.DialogType = choice.DialogType;
                state_.DialogTypeByFilter = 1;
                const std::string message = ExpandEnvVars(choice.DialogMessage);
                if (!message.empty()) SetDialogMessage(message);
            }
        }

        Step(3);
        if (handlerChoice_ != 2) {
            handled_ = handlerChoice_ == 1;
            TerminateAction();
            return;
        }

        Step(4);
        BuildCallStacks();

        if (request_.Kind == TExceptionKind::ThreadFramework) {
            if (values.HandlingOptions & 0x80) handled_ = true;
            return;
        }
        {
            TSuspendedThreads suspended;
            Step(5);
            SuspendOtherThreads(suspended);

            Step(6);
            state_.ContinueFlag = 1;
            Step(7);
            BuildReport();

            if (ScreenshotOrDialogExpected()) SyncWithRaisingThread(RestoreMainWindow);
            Step(8);
            if (services_.events.exceptionNotify) {
                SyncWithRaisingThread(
                    [&] { services_.events.exceptionNotify(request_.Params.HandledFlag, state_.ContinueFlag); });
            }
            TakeScreenshot();
            if (state_.ContinueFlag == 0) {
                handled_ = true;
            } else {
                Report();
            }
        }
        Finish();
    }

    void Finish() {
        const auto& values = options_->values();
        Step(17);
        if (!backgroundSend_) state_.CallStack.Clear();
        if (!ForcedTermination() && (action_ == 1 || action_ == 2)) SetForcedTermination(action_);
        if (values.HandlingOptions & 0x80) handled_ = true;
        TerminateAction();
    }

    void TerminateAction() {
        Step(18);
        if (request_.Kind == TExceptionKind::ThreadFramework || backgroundSend_) return;
        if (!after_) after_ = AfterSendOf(SendFacts());
        after_->ForcedTermination = after_->ForcedTermination || ForcedTermination();
        ExecuteTerminateAction(*after_, services_.terminate);
    }

    // The options of `module` when it is built with the reporter: this
    // module's own live options, or those another module carries in its
    // RVDATA; nullptr for a module without.
    const TRavelinModuleOptions* OptionsOfModule(HMODULE module) {
        if (!module) return nullptr;
        if (module == ThisModule()) return ModuleOptions();
        const auto record = modules_.GetModuleInfo(module);
        return record && record->DebugData ? record->Options.get() : nullptr;
    }

    // The options in force for this exception: those of the module that
    // faulted when it carries its own, else of the module that caught it,
    // else of the other of this module and the main program; the other's
    // when the chosen ones forward to it (HandlingOptions 0x08).
    void ChooseOptions() {
        options_ = ActiveExceptionOptions();
        if (!options_ || !ModuleOptions()) throw std::logic_error("The crash reporter is not started.");
        const HMODULE mainModule = GetModuleHandleA(nullptr);
        const HMODULE otherModule = request_.Module == ThisModule() ? mainModule : ThisModule();
        const TRavelinModuleOptions* chosen = nullptr;
        optionsModule_ = ThisModule();
        if (ForwardToMainModule()) {
            optionsModule_ = mainModule;
            chosen = OptionsOfModule(mainModule);
        } else {
            const HMODULE candidates[] = {ModuleOfAddress(reinterpret_cast<const void*>(exceptAddress_)),
                                          request_.Module, otherModule};
            for (int i = 0; i < 3 && !chosen; ++i) {
                Step(101 + i);
                chosen = OptionsOfModule(candidates[i]);
                if (chosen) optionsModule_ = candidates[i];
            }
            const TRavelinModuleOptions* forwarded = OptionsOfModule(otherModule);
            if (chosen && (chosen->values().HandlingOptions & 0x08) && forwarded) {
                chosen = forwarded;
                optionsModule_ = otherModule;
            }
        }
        // A module that could not be read leaves this module's own options.
        if (!chosen) {
            chosen = ModuleOptions();
            optionsModule_ = ThisModule();
        }
        if (options_ != chosen) {
            options_->Assign(*chosen);
            // The log and the report files are named after the module whose
            // options are in force.
            options_->SetModuleName(ModuleFileName(optionsModule_));
        }
        Step(104);
        if (IsIDEProcess()) {
            options_->Set(&TRavelinOptionValues::DialogOptions,
                          static_cast<uint16_t>(options_->values().DialogOptions & ~0x40));
            options_->SetText(26, "The IDE has raised an exception.\r\n ");
            options_->SetText(27, "Restart the IDE");
        }
    }

    // A picture or a dialog is on its way: a program that answers a web
    // request or writes to a console shows neither.
    bool ScreenshotOrDialogExpected() const {
        const bool windowsShown = request_.CallerKind == TCallerKind::Application ||
                                  (request_.CallerKind == TCallerKind::Hooks && outputMode_ == TOutputMode::Dialog);
        const auto& values = options_->values();
        const uint16_t windowOrPicture = send_options::kShowSendDialog | send_options::kAttachScreenshot;
        return windowsShown &&
               (values.ExceptionDialogType != 0 || (SendPlanned() && (values.SendOptions & windowOrPicture) != 0));
    }

    void TakeScreenshot() {
        const uint16_t sendOptions = options_->values().SendOptions;
        if (!ScreenshotOrDialogExpected() || (sendOptions & send_options::kAttachScreenshot) == 0) return;
        const bool foregroundOnly = (sendOptions & 0x20) != 0;
        screenshot_ = TScreenshot::Take(foregroundOnly, GetAncestor(FocusWindowAtException(), GA_ROOT));
    }

    // The picture goes with the report when it is sent and the user left
    // it attached; it is released in every case.
    void SaveScreenshot() {
        const std::unique_ptr<TScreenshot> screenshot = std::move(screenshot_);
        if (!screenshot || !SendPlanned() || !state_.AttachScreenshot) return;
        const std::string fileName = HandlerScreenshotFileName(*options_);
        try {
            screenshot->Save(fileName);
            screenshotTaken_ = true;
        } catch (const std::exception& error) {
            // The report goes without its picture: the log and the send
            // matter more than the screenshot.
            OutputDebugStringW(
                framework::Cp936ToWide("Cannot save the screenshot " + fileName + ": " + ExceptionTextCp936(error))
                    .c_str());
        }
    }

    void SetDialogMessage(std::string message) { dialogMessageOverride_ = std::move(message); }

    void BuildCallStacks() {
        const auto& values = options_->values();
        state_.CallStack.Clear();
        const uint32_t kinds = 0x1F;
        // A memory leak's stacks are those of its allocations; no thread's
        // stack tells anything about it.
        const TRavelinStackList* leaks = LeakEntriesOf(request_.Exception);
        if (leaks) {
            state_.CallStack = *leaks;
        } else if (request_.Params.PrebuiltStack) {
            AppendCapturedStack(*request_.Params.PrebuiltStack, raisingThreadID_, state_.CallStack);
        } else if (request_.RaisingThreadData) {
            const TRaisingStackCopy& copy = request_.RaisingThreadData->Stack;
            TCallStackRequest stackRequest;
            stackRequest.RaiseAddress = static_cast<uint32_t>(exceptAddress_);
            stackRequest.StackStart = copy.Bytes;
            stackRequest.StackEnd = copy.Bytes + copy.Size;
            stackRequest.ThreadID = raisingThreadID_;
            stackRequest.KindsMask = kinds;
            stackRequest.EntryFlag = kLiveStackEntry;
            BuildCallStack(modules_, state_.CallStack, stackRequest);
        }

        mainModuleText_ = GetModuleText(GetModuleHandleA(nullptr));
        exceptionModuleText_ = GetModuleText(ModuleOfAddress(request_.ExceptAddress));
        state_.ExceptionID = ComputeExceptionID(mainModuleText_, exceptionModuleText_,
                                                request_.Exception.ClassName(), state_.CallStack);

        if (!snapshot_ || leaks) return;
        if (const int raising = snapshot_->IndexOfThreadID(raisingThreadID_); raising >= 0) {
            AppendCreationStack(modules_, *snapshot_->GetItem(raising), state_.CallStack, kinds);
        }
        const DWORD mainThread = MainThreadFacts().ThreadID;
        for (int i = 0; i < snapshot_->Count(); ++i) {
            const TRavelinThreadRecord& record = *snapshot_->GetItem(i);
            if (record.ThreadID == raisingThreadID_ || record.ThreadID == GetCurrentThreadId()) continue;
            const bool wanted = record.ThreadID == mainThread ? (values.CallStackOptions & 0x04) != 0
                                                               : (values.CallStackOptions & 0x08) != 0;
            if (!wanted) continue;
            const framework::UniqueKernelHandle thread = OpenListedThread(record);
            if (!thread) continue;
            std::optional<TRavelinStackCopy> copy;
            {
                TThreadsListWrite lock(*RavelinThreadsList());
                copy = CopyThreadStack(thread.get(), record.ThreadID);
            }
            if (!copy || copy->Address == 0) continue;
            TCallStackRequest stackRequest;
            stackRequest.KindsMask = kinds;
            stackRequest.EntryFlag = kLiveStackEntry;
            copy->Build(modules_, state_.CallStack, stackRequest);
            AppendCreationStack(modules_, record, state_.CallStack, kinds);
        }
    }

    void SuspendOtherThreads(TSuspendedThreads& suspended) {
        if (!snapshot_) return;
        const uint16_t handling = options_->values().HandlingOptions;
        const DWORD mainThread = MainThreadFacts().ThreadID;
        for (int i = 0; i < snapshot_->Count(); ++i) {
            const TRavelinThreadRecord& record = *snapshot_->GetItem(i);
            if (record.ThreadID == raisingThreadID_ || record.ThreadID == GetCurrentThreadId()) continue;
            const bool isMain = record.ThreadID == mainThread;
            const bool stop = isMain ? (handling & 0x01) && !(handling & 0x02) : (handling & 0x04) != 0;
            if (!stop) continue;
            TThreadsListWrite lock(*RavelinThreadsList());
            suspended.Suspend(OpenListedThread(record));
        }
    }

    void BuildReport() {
        const auto& values = options_->values();
        if (values.LogOptions & 0x10) modules_.RefreshModulesList();
        Step(702);
        TReportDiagnosis diagnosis;
        TGeneralFacts& facts = diagnosis.General;
        facts.StartTime = ProcessStartTime();
        facts.ExceptionTime = state_.ExceptionTime;
        facts.UTCOffsetMinutes = GetUTCOffsetMinutes();
        facts.MainModuleText = mainModuleText_;
        facts.MainModuleVersion = GetMainModuleVersion();
        facts.Parameters = GetCommandLineParameters();
        if (const auto main = modules_.GetModuleInfo(GetModuleHandleA(nullptr))) facts.BuildTime = main->BuildTime;
        facts.ExceptionAddress = static_cast<uint32_t>(exceptAddress_);
        facts.ExceptionModuleText = exceptionModuleText_;
        const std::string exceptModuleFile = ModuleFileName(ModuleOfAddress(request_.ExceptAddress));
        const TFileVersionText exceptModule = GetFileVersionText(exceptModuleFile);
        facts.ExceptionModuleVersion = exceptModule.Version;
        facts.ExceptionClassName = request_.Exception.ClassName();
        facts.ExceptionMessage = ExceptionMessage();
        facts.ExceptionID = state_.ExceptionID;
        facts.UserEmail = values.SMTPFrom;
        GatherSystemFacts(facts, request_.CallerKind == TCallerKind::Web);
        diagnosis.CallStack = &state_.CallStack;
        diagnosis.CallStackKinds = CallStackKindsMask(*options_);
        diagnosis.GroupCaption = [this](const TCallStackTableRow& row) { return ThreadCaption(row); };
        diagnosis.Modules = &modules_;
        if (values.LogOptions & 0x10) {
            RefreshProcessesList(processes_);
            diagnosis.Processes = &processes_;
        }
        diagnosis.Context = request_.Params.ContextPtr;
        diagnosis.StackPosition = request_.Params.ContextPtr
                                      ? reinterpret_cast<const void*>(request_.Params.ContextPtr->Esp)
                                      : nullptr;
        diagnosis.ExceptAddress = static_cast<uint32_t>(exceptAddress_);
        diagnosis.SourceLookup = ModulesSourceLookup(modules_);
        Step(703);
        const TReportParts parts = services_.buildReportText(diagnosis, *options_);
        const std::string text = parts.Text();
        dialogIntro_ = parts.DialogIntro;
        assemblerText_ = parts.AssemblerText;
        cpuText_ = parts.CPUText;
        state_.Report = TDialogReport{parts.GeneralText, text, text, text};
        state_.CopyToClipboardChecked = false;
        logFileName_ = options_->GetLogFileName(ModuleFileName(optionsModule_));
        state_.ReportAlreadyLogged = false;
        if (values.SaveLogFile != 0) {
            state_.ReportAlreadyLogged =
                CountRepeatInLog(logFileName_, static_cast<int>(values.LogMaxReports), state_.ExceptionID);
        }
        Step(705);
        ClearLastRavelinError();
        Step(706);
        SetEnvironmentVariableA("_MainModuleName", BareName(ModuleFileName(nullptr)).c_str());
        SetEnvironmentVariableA("_MainModuleDesc", GetFileVersionText(ModuleFileName(nullptr)).Description.c_str());
        SetEnvironmentVariableA("_MainModuleVer", facts.MainModuleVersion.c_str());
        SetEnvironmentVariableA("_ExceptModuleName", BareName(exceptModuleFile).c_str());
        SetEnvironmentVariableA("_ExceptModuleDesc", exceptModule.Description.c_str());
        SetEnvironmentVariableA("_ExceptModuleVer", exceptModule.Version.c_str());
        SetEnvironmentVariableA("_ExceptMsg", facts.ExceptionMessage.c_str());
        SetEnvironmentVariableA("_BugReport", state_.Report.ReportText.c_str());
        SetEnvironmentVariableA("_LineBreak", "\r\n");
    }

    // The group caption of a call-stack row: its leak, or its thread with
    // the priority the thread has now and the class of its framework thread
    // object.
    std::string ThreadCaption(const TCallStackTableRow& row) const {
        if (row.Leak) {
            return LeakTitleText(*row.Leak, [this](TRavelinText text) { return options_->GetExpandedText(text); });
        }
        TThreadHeader thread;
        thread.ThreadFlag = row.ThreadFlag;
        // Every walked stack starts where its thread stands; only the raising
        // thread's start is the exception's.
        thread.FirstOfStack = row.FirstOfStack && row.ThreadID == raisingThreadID_;
        thread.ThreadID = row.ThreadID;
        const std::optional<int> priority = OwnThreadPriority(row.ThreadID);
        thread.Priority = priority ? std::to_string(*priority) : "??";
        thread.IsMainThread = row.ThreadID == MainThreadFacts().ThreadID;
        if (const int index = snapshot_ ? snapshot_->IndexOfThreadID(row.ThreadID) : -1; index >= 0) {
            thread.ClassName = snapshot_->GetItem(index)->ClassName;
        }
        return ThreadHeaderText(thread, *options_);
    }

    std::string ExceptionMessage() const {
        if (request_.Params.ExceptionRecordPtr && request_.Exception.Type == nullptr) {
            char text[64];
            std::snprintf(text, sizeof(text), "Exception %08X", static_cast<unsigned>(
                                                                    request_.Params.ExceptionRecordPtr->ExceptionCode));
            return text;
        }
        return request_.Exception.Message();
    }

    bool SendingConfigured() const {
        const auto& values = options_->values();
        return values.EmailSendMode != 0 || values.WebSendMode != 0;
    }

    bool SendPlanned() const {
        return SendingConfigured() && !state_.ReportAlreadyLogged &&
               (state_.SendWanted != 0 || options_->values().ExceptionDialogType == 0);
    }

    void SetSendValues() {
        state_.SendWanted = SendingConfigured() ? 1 : 0;
        state_.AttachScreenshot = (options_->values().SendOptions & 0x10) ? 1 : 0;
    }

    void Report() {
        const auto& values = options_->values();
        if (values.ErrorsRestartOperation != 0) {
            state_.ErrorTimes.push_back(state_.ExceptionTime);
            while (state_.ErrorTimes.size() > values.ErrorsNumber) state_.ErrorTimes.pop_front();
        }
        state_.CustomData.clear();
        if (services_.events.customData) {
            SyncWithRaisingThread([&] { services_.events.customData(state_.CustomData); });
            if (values.ReportFields[5] & 0x80) {
                AddCustomDataToReport(state_.Report, 7, options_->GetExpandedText(91), state_.CustomData);
            }
        }
        Step(9);
        ++state_.ExceptionsCount;
        Step(10);
        const std::string message = dialogMessageOverride_.empty() ? ExceptionMessage() : dialogMessageOverride_;
        state_.DialogMessage = RemoveControlChars(message);

        Step(11);
        if (!state_.DialogTypeByFilter) state_.DialogType = values.ExceptionDialogType;
        const uint8_t firstDialog = state_.DialogType;
        if (state_.DialogType == 0) {
            SetSendValues();
            if (outputMode_ == TOutputMode::WebPage) {
                state_.ExecuteFlag = WriteHandlerWebPage(*options_, dialogIntro_, state_.DialogMessage) ? 1 : 0;
            }
        } else {
            Step(12);
            state_.ExecuteFlag = 1;
            ClearLastRavelinError();
            NotifyAction(services_.events, 0);
            SetSendValues();
            Step(13);
            if (state_.ExecuteFlag == 1) ShowOutput();
            Step(14);
            NotifyAction(services_.events, 1);
        }
        if (firstDialog == 3 && !services_.showDialog) RunCrashDialog(ShowRequestDialog);
        SaveScreenshot();

        Step(15);
        if (values.LogOptions & 0x04) RetireLogOfOtherVersion(logFileName_, GetMainModuleVersion());
        if (values.SaveLogFile != 0) SaveReportToLogFile(*options_, logFileName_, services_.events);
        if (state_.CopyToClipboardChecked) CopyTextToClipboard(state_.Report.ReportText);

        Step(16);
        if (SendPlanned()) {
            after_ = AfterSendOf(SendFacts());
            backgroundSend_ = SendBugReport(SendJobOf(SendFacts(), services_.terminate));
            if (!backgroundSend_) AfterSendReport(*after_);
        }
    }

    THandlerSendFacts SendFacts() const {
        THandlerSendFacts facts;
        facts.Options = options_;
        facts.ModuleName = ModuleFileName(optionsModule_);
        facts.ExceptionClass = request_.Exception.ClassName();
        facts.ExceptionMessage = state_.DialogMessage;
        GetLocalTime(&facts.ExceptionTime);
        facts.IsGUIApplication = outputMode_ == TOutputMode::Dialog;
        facts.ScreenshotTaken = screenshotTaken_;
        // A filter's action applies to a reported exception only.
        facts.ForcedAction = handlerChoice_ == 2 && (action_ == 1 || action_ == 2) ? action_ : 0;
        return facts;
    }

    void ShowOutput() {
        const TOutputMode mode = outputMode_;
        try {
            if (mode == TOutputMode::Console) {
                const std::string text = options_->GetExpandedText(4) + "\r\n\r\n" + state_.Report.ReportText + "\r\n";
                std::fwrite(text.data(), 1, text.size(), stdout);
                std::fflush(stdout);
            } else if (mode == TOutputMode::WebPage) {
                state_.ExecuteFlag = WriteHandlerWebPage(*options_, dialogIntro_, state_.Report.ReportText) ? 1 : 0;
            } else {
                bool repeat = false;
                while (state_.DialogType != 0) {
                    ShowDialog(repeat);
                    repeat = true;
                }
            }
        } catch (const std::exception& error) {
            SetLastRavelinError(TRavelinErrorCode::eeShowError,
                                std::string(mode == TOutputMode::Console ? "Console" : "GUI") + ": " +
                                    ExceptionTextCp936(error));
            state_.ExecuteFlag = 0;
        }
    }

    void ShowDialog(bool repeat) {
        if (services_.showDialog) {
            RunCrashDialog([&](TCrashDialogSession& session) { services_.showDialog(session, repeat); });
            return;
        }
        bool shown = false;
        RunCrashDialog([&](TCrashDialogSession& session) { shown = ShowExceptionDialog(session, !repeat); });
        if (!shown) throw std::runtime_error(kCannotShowDialog);
    }

    // What the detailed dialog's pages show besides the report text.
    TDetailedDialogData DialogDetails() {
        TDetailedDialogData details;
        details.AssemblerText = assemblerText_;
        details.CPUText = cpuText_;
        details.CallStack = &state_.CallStack;
        details.Modules = &modules_;
        if (options_->values().LogOptions & 0x10) details.Processes = &processes_;
        details.Threads = RavelinThreadsList();
        details.MainThreadID = MainThreadFacts().ThreadID;
        details.ExceptionThreadID = raisingThreadID_;
        return details;
    }

    // Runs `dialog` in the raising thread over the handler's values, and
    // takes back what the user changed.
    void RunCrashDialog(const std::function<void(TCrashDialogSession&)>& dialog) {
        TCrashDialogValues values;
        values.DialogType = state_.DialogType;
        values.ReportAlreadyLogged = state_.ReportAlreadyLogged;
        values.SendWanted = state_.SendWanted != 0;
        values.AttachScreenshot = state_.AttachScreenshot != 0;
        values.CopyToClipboardChecked = state_.CopyToClipboardChecked;
        values.ForcedTermination = ForcedTermination();
        TCrashDialogSession session(*options_, values, state_.Report);
        session.DialogMessage = state_.DialogMessage;
        session.ExceptionsCount = state_.ExceptionsCount;
        session.Details = DialogDetails();
        SyncWithRaisingThread([&] { dialog(session); });
        state_.DialogType = values.DialogType;
        state_.SendWanted = values.SendWanted ? 1 : 0;
        state_.AttachScreenshot = values.AttachScreenshot ? 1 : 0;
        state_.CopyToClipboardChecked = values.CopyToClipboardChecked;
        if (values.ForcedTermination && !ForcedTermination()) {
            SetForcedTermination(options_->values().TerminateOperation);
        }
    }

    const TExceptionHandlingRequest& request_;
    const THandlerServices& services_;
    THandlerState& state_;
    std::unique_ptr<TRavelinThreadsList> snapshot_;
    TRavelinModuleOptionsEx* options_ = nullptr;
    TRavelinModulesList modules_;
    TRavelinProcessesList processes_;
    std::string mainModuleText_;
    std::string exceptionModuleText_;
    uintptr_t exceptAddress_ = 0;
    // The module whose options are in force.
    HMODULE optionsModule_ = nullptr;
    TOutputMode outputMode_ = TOutputMode::Dialog;
    DWORD raisingThreadID_ = 0;
    uint8_t action_ = 0;
    uint8_t handlerChoice_ = 2;
    std::string dialogMessageOverride_;
    std::string dialogIntro_;
    std::string assemblerText_;
    std::string cpuText_;
    std::string logFileName_;
    bool handled_ = false;
    bool backgroundSend_ = false;
    std::optional<TAfterSend> after_;
    std::unique_ptr<TScreenshot> screenshot_;
    bool screenshotTaken_ = false;

};

}  // namespace

void SetHandlerServices(THandlerServices services) { Services() = std::move(services); }

bool HandleException(const TExceptionHandlingRequest& request) {
    TExceptionHandling handling(request);
    return handling.Run();
}

void InstallCentralHandler() {
    SetCentralHandler(HandleException);
    InstallLeakHandOff();
}

}  // namespace crashreport
