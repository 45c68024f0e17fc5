// An example program with the crash reporter (CMakeLists.txt adds it with
// aldenfor_crash_reporter): it loads the example library and has it fail.
//   example_program.exe            the library fails on a thread of the program
//   example_program.exe quiet      the library loads and unloads, nothing fails
// The report lands in the program's log, with the library's frames named by
// file and line and the library's own custom data.
#include <windows.h>

#include <cstring>

namespace {

using Work = void();

DWORD WINAPI RunWork(void* work) {
    reinterpret_cast<Work*>(work)();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    HMODULE library = LoadLibraryA("example_library.dll");
    auto* work = reinterpret_cast<Work*>(reinterpret_cast<void*>(GetProcAddress(library, "ExampleWork")));
    if (!work) return 2;
    if (argc > 1 && std::strcmp(argv[1], "quiet") == 0) return FreeLibrary(library) ? 0 : 3;
    // The thread fails in the library's code; the reporter reports the
    // exception and ends the thread.
    HANDLE thread = CreateThread(nullptr, 0, RunWork, reinterpret_cast<void*>(work), 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return static_cast<int>(code);
}
