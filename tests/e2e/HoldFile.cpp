// hold_file.exe <path>: holds a file open without sharing it, as a running
// program holds its own files, until it is ended (at most two minutes, should
// no test end it). Exits with 1 when the file cannot be opened.
#include <windows.h>
#include <shellapi.h>

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments || count != 2) return 2;
    const HANDLE file =
        CreateFileW(arguments[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(arguments);
    if (file == INVALID_HANDLE_VALUE) return 1;
    Sleep(120000);
    CloseHandle(file);
    return 0;
}
