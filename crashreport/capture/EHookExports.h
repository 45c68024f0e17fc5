#pragma once

#include "crashreport/manager/EThreadsList.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <cstdint>

// The exported twins of the hook replacements (ordinals 1 to 5,
// ExceptionLog.def). A library module of the process that carries the
// reporter too calls them in its host (the program), so that the host's
// threads list and per-thread raise facts also see what happens in the
// library's code: a thread it created, resumed or ended, an exception object
// it built from a Windows exception record, a raise it made.

// A thread record as it crosses modules (the stack copy of a resume stays
// with the module that took it).
struct TRavelinThreadRecordWords {
    uint32_t ThreadID = 0;
    HANDLE Handle = nullptr;
    uint32_t CreatorThreadID = 0;
    uint32_t Start = 0;
    uint32_t Key = 0;
    uint32_t HookFields[crashreport::hfCount] = {};
};
static_assert(sizeof(TRavelinThreadRecordWords) == 10 * sizeof(uint32_t), "the record's layout crosses modules");

// The `report` of Ravelin_CallExceptObject.
inline constexpr uint8_t kExceptObjectKeepFacts = 0;
inline constexpr uint8_t kExceptObjectReport = 1;

extern "C" {
// Adds a copy of `record` to this module's threads list (dead threads are
// dropped first).
void WINAPI Ravelin_CallCreateThread(const TRavelinThreadRecordWords* record);
// Copies `record` over this module's record of `thread` and marks it resumed.
void WINAPI Ravelin_CallResumeThread(HANDLE thread, const TRavelinThreadRecordWords* record);
// Removes the calling thread's record.
void WINAPI Ravelin_CallExitThread();
// Keeps the Windows exception record and context as the calling thread's
// raise facts, with a copy of its stack from the context's stack pointer
// up; with `report` kExceptObjectReport, on a thread other than the main
// thread, the exception is reported as unhandled (as the library's own
// would be).
void WINAPI Ravelin_CallExceptObject(const EXCEPTION_RECORD* record, const CONTEXT* context, uint8_t report);
// Keeps a raise made in the library: code, flags and arguments, and the
// raiser's stack from `raiseStack`; nothing is reported.
void WINAPI Ravelin_CallGeneralRaise(DWORD code, DWORD flags, DWORD argumentCount, uintptr_t raiseStack,
                                     const ULONG_PTR* arguments);
}

namespace crashreport {

// Set by the start-up when this module is a library whose host carries the
// reporter: the hook replacements then call the host's twins too.
bool ForwardToMainModule();

// The export `name` of `module`, typed as `declared`; null when the module
// lacks it or it leads out of the module (an export forwarded elsewhere is
// not the reporter's entry point).
template <typename Function>
Function* ModuleExport(HMODULE module, Function*, const char* name) {
    FARPROC address = module ? GetProcAddress(module, name) : nullptr;
    if (!address || framework::ModuleOfAddress(reinterpret_cast<const void*>(address)) != module) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(address));
}

// The host's export `name`, as ModuleExport.
template <typename Function>
Function* HostExport(Function* declared, const char* name) {
    return ModuleExport(GetModuleHandleW(nullptr), declared, name);
}

}  // namespace crashreport
