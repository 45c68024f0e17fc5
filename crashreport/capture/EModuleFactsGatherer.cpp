#include "crashreport/capture/EModuleFactsGatherer.h"

#include "crashreport/callstack/EModuleFactsCache.h"
#include "crashreport/callstack/EModulesList.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EThreadExceptionData.h"
#include "crashreport/core/EProcAddress.h"
#include "framework/Thread.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <atomic>
#include <exception>

namespace crashreport {
namespace {

// The thread ends within the facts of one module; past this the process is
// left to end it.
constexpr DWORD kStopWaitMilliseconds = 2000;

// How often a gatherer that stepped aside looks whether the exception's
// handling is over.
constexpr DWORD kStepAsideMilliseconds = 20;

// ntdll's module load notification (no SDK header declares it).
constexpr ULONG kDllLoaded = 1;
using TDllNotification = VOID CALLBACK(ULONG reason, const void* data, void* context);
using TRegisterDllNotification = LONG NTAPI(ULONG flags, TDllNotification* callback, void* context, void** cookie);
using TUnregisterDllNotification = LONG NTAPI(void* cookie);

// Runs under the loader lock: only wakes the gatherer.
VOID CALLBACK ModuleLoaded(ULONG reason, const void*, void* wake) {
    if (reason == kDllLoaded) SetEvent(static_cast<HANDLE>(wake));
}

}  // namespace

class TModuleFactsGatherer::TThread : public framework::TThread {
public:
    explicit TThread(void (*readAhead)()) : readAhead_(readAhead) {
        wake_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!wake_) throw framework::Win32Error("CreateEventW", "module load event");
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        auto* registerNotification = GetProc<TRegisterDllNotification>(ntdll, "LdrRegisterDllNotification");
        unregister_ = GetProc<TUnregisterDllNotification>(ntdll, "LdrUnregisterDllNotification");
        // Without the notification only the modules loaded before the start
        // are read ahead; the others are read at the fault, as they were.
        if (registerNotification && unregister_ &&
            registerNotification(0, ModuleLoaded, wake_.get(), &cookie_) != 0) {
            cookie_ = nullptr;
        }
    }
    ~TThread() override {
        if (cookie_) unregister_(cookie_);
    }

    void Stop() {
        if (cookie_) unregister_(cookie_);
        cookie_ = nullptr;
        stopping_ = true;
        SetEvent(wake_.get());
    }

protected:
    void Execute() override {
        try {
            if (readAhead_) readAhead_();
        } catch (const std::exception&) {
            // What was not read ahead is read at the fault.
        }
        try {
            do {
                GatherLoadedModules();
            } while (!stopping_ && WaitForSingleObject(wake_.get(), INFINITE) == WAIT_OBJECT_0 && !stopping_);
        } catch (...) {
            // Facts not gathered now are read at the fault: the gatherer
            // only saves time (memory short, say, is no reason to report).
        }
        ReleaseThreadExceptionData();
    }

private:
    // What an exception's modules list reads of every module comes first,
    // then the whole facts, which it needs only of the modules on its
    // stacks.
    void GatherLoadedModules() {
        ModuleFactsCache().DropUnloaded();
        const std::vector<HMODULE> modules = ProcessModules();
        for (const bool whole : {false, true}) {
            for (HMODULE module : modules) Gather(module, whole);
        }
    }

    void Gather(HMODULE module, bool whole) {
        StepAsideWhileHandling();
        if (stopping_) return;
        // Kept loaded while its image is read.
        HMODULE pinned = nullptr;
        if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(module), &pinned)) {
            return;
        }
        const framework::UniqueModule pin(pinned);
        if (pinned == module) CachedModuleFacts(module, whole);
    }

    // The handler reads what it needs itself meanwhile, the gatherer's
    // system calls no longer slowing its own.
    void StepAsideWhileHandling() const {
        while (IsExceptionBeingHandled() && !stopping_) Sleep(kStepAsideMilliseconds);
    }

    void (*const readAhead_)();
    framework::UniqueKernelHandle wake_;
    TUnregisterDllNotification* unregister_ = nullptr;
    void* cookie_ = nullptr;
    std::atomic<bool> stopping_ = false;
};

std::unique_ptr<TModuleFactsGatherer> TModuleFactsGatherer::Start(void (*readAhead)()) {
    std::unique_ptr<TModuleFactsGatherer> gatherer(new TModuleFactsGatherer);
    try {
        {
            const TCreatingOwnThread own;
            gatherer->thread_ = std::make_unique<TThread>(readAhead);
        }
        // Below the program's own threads: its start-up comes first.
        SetThreadPriority(gatherer->thread_->Handle(), THREAD_PRIORITY_BELOW_NORMAL);
        gatherer->thread_->Start();
    } catch (const std::exception&) {
        return nullptr;  // no thread: every fact is read at the fault, as before
    }
    return gatherer;
}

TModuleFactsGatherer::~TModuleFactsGatherer() {
    if (!thread_) return;
    thread_->Stop();
    bool ended = false;
    try {
        ended = thread_->StopAndWait(kStopWaitMilliseconds);
    } catch (const std::exception&) {
        // No handle to wait on: taken for still running.
    }
    // A thread still reading when the wait ends keeps its object: it would
    // run into freed memory otherwise.
    if (!ended) static_cast<void>(thread_.release());
}

}  // namespace crashreport
