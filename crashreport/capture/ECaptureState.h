#pragma once

#include <windows.h>

#include <cstdint>

// Process-wide switches and facts of the capture machinery, set by the
// start-up and shutdown and read by every road.
namespace crashreport {

struct TThreadExceptionData;

// 1 while the library works; every hook tests it.
bool IsRavelinActive();
void SetRavelinActive(bool active);

// The switch that lets threads' exceptions be handled at all.
bool IsHandlingSwitchOn();
void SetHandlingSwitch(bool on);

// Threads whose exceptions the library leaves alone.
bool IsThreadHandled(DWORD threadID);
void SetThreadHandled(DWORD threadID, bool handled);

// The main thread as the start-up saw it.
struct TMainThreadFacts {
    DWORD ThreadID = 0;
    HANDLE Handle = nullptr;  // a real handle, duplicated
    uintptr_t StackTop = 0;
    TThreadExceptionData* Data = nullptr;  // its block of exception facts
};
const TMainThreadFacts& MainThreadFacts();
void SetMainThreadFacts(const TMainThreadFacts& facts);

// The thread of the freeze watchdog, 0 when it does not run; its exceptions
// carry the main thread's id.
DWORD FreezeWatchdogThreadID();
void SetFreezeWatchdogThreadID(DWORD threadID);

}  // namespace crashreport
