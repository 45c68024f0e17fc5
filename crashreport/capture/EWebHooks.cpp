#include "crashreport/capture/EWebHooks.h"

#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EExceptionEntry.h"
#include "crashreport/capture/EExports.h"
#include "crashreport/capture/EUnhandledFilter.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EHook.h"
#include "crashreport/web/EWebRequests.h"
#include "crashreport/web/EWebTools.h"
#include "framework/FaultGuard.h"
#include "framework/FileSystem.h"

#include <io.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

namespace crashreport {
namespace {

decltype(::WriteFile)* const realWriteFile =
    GetProc<decltype(::WriteFile)>(GetModuleHandleA("kernel32.dll"), "WriteFile");
// The extension's own HttpExtensionProc: its trampoline.
std::atomic<decltype(&HookedHttpExtensionProc)> extensionProc{nullptr};
// A CGI program: what it writes to its standard output is its page. Set
// before the WriteFile hooks are placed.
std::atomic<bool> keepStandardOutput{false};
// The handle through which the C run time writes its standard output: a
// duplicate of the process's, under Wine.
std::atomic<HANDLE> runTimeStandardOutput{INVALID_HANDLE_VALUE};

// The module of the C run time that the program's stdio calls end in.
std::wstring CRunTimeModuleName() {
    return framework::ModuleFileName(
        framework::ModuleOfAddress(ResolveImportThunk(reinterpret_cast<void*>(&std::fwrite))));
}

bool IsStandardOutput(HANDLE file) {
    return file == GetStdHandle(STD_OUTPUT_HANDLE) || file == runTimeStandardOutput.load(std::memory_order_relaxed);
}

void ReportRequestFault(EXCEPTION_POINTERS& fault) { HandOverFault(fault); }

void ReportRequestException(const std::exception_ptr& error) {
    const TExceptionObjectRef exception = ExceptionObjectOf(error);
    const TThreadExceptionData* data = CurrentThreadExceptionData();
    const void* address = data && data->ThrownObject == exception.Object ? data->ThrowAddress : nullptr;
    ExceptionManagerFor(exception, address, TCallerKind::Hooks, ThisModule());
}

void HookHttpExtensionProc(THookEngine& engine) {
    const HMODULE self = ThisModule();
    if (!IsISAPIModule(self)) return;
    void* const proc = reinterpret_cast<void*>(GetProcAddress(self, "HttpExtensionProc"));
    try {
        extensionProc = reinterpret_cast<decltype(&HookedHttpExtensionProc)>(
            engine.HookProcedure(proc, reinterpret_cast<void*>(&HookedHttpExtensionProc), "HttpExtensionProc"));
    } catch (const EHookError&) {
        // Left out: the extension's requests run unhooked, and a crash finds
        // no control block to answer through.
    }
}

}  // namespace

BOOL WINAPI HookedWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
    if (keepStandardOutput.load(std::memory_order_relaxed) && file != INVALID_HANDLE_VALUE && IsStandardOutput(file) &&
        IsRavelinActive()) {
        KeepCGIOutput(buffer, count);
    }
    return realWriteFile(file, buffer, count, written, overlapped);
}

DWORD WINAPI HookedHttpExtensionProc(EXTENSION_CONTROL_BLOCK* block) {
    const auto original = extensionProc.load();
    if (!block || !IsRavelinActive()) return original(block);
    const TISAPIRequestScope request(*block, HookedWriteClient);
    DWORD status = HSE_STATUS_ERROR;
    try {
        if (framework::CallCatchingFaults([&] { status = original(block); }, ReportRequestFault)) {
            return HSE_STATUS_ERROR;
        }
    } catch (...) {
        ReportRequestException(std::current_exception());
        return HSE_STATUS_ERROR;
    }
    return status;
}

BOOL WINAPI HookedWriteClient(HCONN connection, LPVOID buffer, LPDWORD bytes, DWORD reserved) {
    const std::shared_ptr<TISAPIRequest> request = ISAPIRequestOfConnection(connection);
    if (request) request->Keep(buffer, bytes);
    const TWriteClient server = request ? request->ServerWriteClient() : LastServerWriteClient();
    if (!server) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return server(connection, buffer, bytes, reserved);
}

void InstallWebHooks() {
    THookEngine* engine = HookEngine();
    if (!engine) return;
    const bool cgi = IsCGIApplication();
    runTimeStandardOutput = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
    keepStandardOutput = cgi;
    // The C run time's imports are the system's: changed only where its
    // writes may be a page.
    const std::wstring modules[] = {std::wstring(), cgi ? CRunTimeModuleName() : std::wstring()};
    void* original = nullptr;
    // Left out where it cannot be placed: the original stays in force.
    engine->HookImportInModules(std::span(modules, cgi ? 2 : 1), "kernel32.dll", "WriteFile", false, true,
                                reinterpret_cast<void*>(&HookedWriteFile), original);
    HookHttpExtensionProc(*engine);
}

}  // namespace crashreport
