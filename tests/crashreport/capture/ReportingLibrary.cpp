// A library module of the process that reports through the program's
// exported entry points, found by ordinal: ExceptionManager (6) with an
// exception object of its own, CallRavelin (17) with a call stack as text.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

namespace {

class LibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template <typename Function>
Function* HostExport(WORD ordinal) {
    return reinterpret_cast<Function*>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), MAKEINTRESOURCEA(ordinal))));
}

}  // namespace

extern "C" __declspec(dllexport) void ReportThroughHost() {
    using ExceptionManager = BOOL WINAPI(const void*, const void*, uint8_t, HMODULE);
    using CallRavelin = void WINAPI(const char*, const char*, const char*);
    const LibraryError error("reported by the library");
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ReportThroughHost), &self);
    if (auto* manager = HostExport<ExceptionManager>(6)) {
        manager(&error, reinterpret_cast<const void*>(&ReportThroughHost), 0, self);
    }
    if (auto* callRavelin = HostExport<CallRavelin>(17)) {
        callRavelin("EDatabaseError", "Table not found",
                    "0040ABCD|library.dll|Storage|TTable|Open|120|4\r\n"
                    "not a frame\r\n"
                    "00401000|library.dll|Main||Run.Start|0|0\r\n");
    }
}
