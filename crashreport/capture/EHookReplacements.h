#pragma once

#include <windows.h>

// Replacements of kernel32 entry points in the program's import table:
// RaiseException records its caller so that a raise that nobody handles is
// reported where it was made; CreateThread, ResumeThread and ExitThread keep
// the threads list. Each does its work only while the library is active and
// always ends in the real routine with the caller's arguments.
//
// RtlUnwind is not replaced: no code of this program unwinds through it
// (C++ unwinds with its own tables). WriteFile's replacement is one of the
// web hooks (EWebHooks.h).
namespace crashreport {

// Places the import hooks in the program's executable through the
// process-wide hook engine; a hook that cannot be placed is left out.
void InstallHookReplacements();

HANDLE WINAPI HookedCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                                 LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                                 LPDWORD threadId);
DWORD WINAPI HookedResumeThread(HANDLE thread);
[[noreturn]] void WINAPI HookedExitThread(DWORD exitCode);
void WINAPI HookedRaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

}  // namespace crashreport
