#include "framework/SystemLibrary.h"

#include "framework/CodePage.h"

#include <string>

namespace framework {

HMODULE LoadSystemLibrary(const wchar_t* name) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) throw Win32Error("GetSystemDirectoryW", WideToUtf8(name));
    const std::wstring path = std::wstring(system, length) + L"\\" + name;
    // Loaded already, it is only counted once more: the count never drops,
    // so the module stays for the life of the process.
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) throw Win32Error("LoadLibraryExW", WideToUtf8(path));
    return module;
}

}  // namespace framework
