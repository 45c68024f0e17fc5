// A cabinet.dll that someone left beside the installer (in a downloads
// folder, say). Loaded into any process, it leaves the file
// "cabinet-loaded.mark" beside itself, and does nothing else.
#include <windows.h>

#include <string>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    if (length == 0 || length == MAX_PATH) return TRUE;
    std::wstring mark(path, length);
    mark = mark.substr(0, mark.rfind(L'\\') + 1) + L"cabinet-loaded.mark";
    const HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return TRUE;
}
