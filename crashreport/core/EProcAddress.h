#pragma once

#include <windows.h>

namespace crashreport {

// An entry point bound by name, typed from its declaration:
// GetProc<decltype(::GetProcessMemoryInfo)>(psapi, "GetProcessMemoryInfo").
// Null when the module does not export it.
template <typename Function>
Function* GetProc(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace crashreport
