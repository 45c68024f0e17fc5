#pragma once

#include "crashreport/core/EOSName.h"

#include <windows.h>

#include <string>

// Operating-system queries of the crash reporter. 8-bit text is code page
// 936; failures give '', false or 0, never an exception.
namespace crashreport {

// The module's file name with a "\??\" prefix cut and short (8.3) components
// made long; '' when `module` is no loaded module.
std::string GetModuleName(HMODULE module);
bool IsModuleHandle(HMODULE module);

std::string GetTempDir();
std::string GetComputerNameStr();
std::string GetUserNameStr();
// The machine's registered owner as Windows setup recorded it.
std::string GetRegisteredOwner();
// The name mail and reports give their sender: the registered owner, or the
// user's name when Windows recorded no owner.
std::string GetSenderName();
// Now as an RFC 822 date with the local zone, e.g. "Tue, 3 Mar 2015 14:05:09 +0800".
std::string CurrentRFC822Date();

bool IsDebuggerAttached();
// A handle of this process that is open.
bool IsValidHandle(HANDLE handle);

// The true version of this machine (not the one an unmanifested program is
// told), whether it is a server, and whether it is 64-bit.
TOSVersion CurrentOSVersion();
bool IsWindows95();
bool IsWindowsNT4();
bool IsWindowsVistaOrLater();
// GetOSName and GetOSBuild of CurrentOSVersion.
std::string GetOSName();
std::string GetOSBuild();

// The calling thread's stack base (its highest address), the lowest address
// committed so far, and the head of its chain of structured-exception
// registration records, from its thread information block.
const void* GetStackBase();
const void* GetStackLimit();
const void* GetExceptionChainHead();
// An address in the caller's own stack frame.
__attribute__((always_inline)) inline const void* GetStackPointer() { return __builtin_frame_address(0); }

}  // namespace crashreport
