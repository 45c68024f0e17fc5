#pragma once

#include "framework/Win32Error.h"

#include <windows.h>

namespace framework {

// A DLL of the system folder, loaded on first use and kept for the life of
// the process: a program pays for a library it needs now and then (dialogs,
// the shell; under Wine, user32 starts the window system's desktop process)
// only when it needs it. Never from the program's own or the current folder.
// Throws Win32Error when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

// An entry point of `module`, typed from its declaration, e.g.
// FindFunction<decltype(&::MessageBoxW)>(user32, "MessageBoxW"). Throws
// Win32Error when the module lacks it.
template <typename Function>
Function FindFunction(HMODULE module, const char* name) {
    const FARPROC found = GetProcAddress(module, name);
    if (!found) throw Win32Error("GetProcAddress", name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The same, into a slot whose type it takes.
template <typename Function>
void FindFunction(HMODULE module, const char* name, Function& slot) {
    slot = FindFunction<Function>(module, name);
}

}  // namespace framework
