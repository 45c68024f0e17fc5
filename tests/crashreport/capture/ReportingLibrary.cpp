// A library module of the process that reports through the program's
// exported entry points, found by ordinal: ExceptionManager (6) with an
// exception object of its own, CallRavelin (17) with a call stack as text.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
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

namespace {

// The record as the event exports take it: nine 32-bit words.
struct ExceptionRecordWords {
    const void* exceptionObject;
    const void* exceptionAddress;
    uint32_t threadID;
    EXCEPTION_RECORD* exceptionRecord;
    CONTEXT* context;
    const char* reportText;
    void* modulesList;
    void* callStack;
    void* options;
};

struct LinesExchange {
    const char* lines;
    void* sink;
    void(WINAPI* add)(void* sink, const char* line);
};

void WINAPI AddLine(void* sink, const char* line) {
    std::string& text = *static_cast<std::string*>(sink);
    text += std::string(line) + ";";
}

}  // namespace

// Runs the host's notify and custom-data events by ordinal for an access
// violation of this library's own object, and gives back what came out:
// "handled=<0|1> lines=<line>;<line>;...".
extern "C" __declspec(dllexport) void RunHostEvents(char* result, size_t size) {
    using NotifyEvent = void WINAPI(const ExceptionRecordWords*, uint8_t*);
    using LinesEvent = void WINAPI(const ExceptionRecordWords*, const LinesExchange*);
    const LibraryError error("the library's own object");
    EXCEPTION_RECORD fault = {};
    fault.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    fault.ExceptionAddress = reinterpret_cast<void*>(&RunHostEvents);
    fault.NumberParameters = 2;
    const ExceptionRecordWords record = {&error, fault.ExceptionAddress, GetCurrentThreadId(), &fault, nullptr,
                                         "report text", nullptr, nullptr, nullptr};
    uint8_t handled = 0;
    if (auto* notify = HostExport<NotifyEvent>(9)) notify(&record, &handled);
    std::string lines;
    const LinesExchange exchange = {"from the library\r\n", &lines, AddLine};
    if (auto* customData = HostExport<LinesEvent>(13)) customData(&record, &exchange);
    std::snprintf(result, size, "handled=%d lines=%s", handled, lines.c_str());
}

namespace {

struct ThreadRecordWords {
    uint32_t threadID;
    HANDLE handle;
    uint32_t creatorThreadID;
    uint32_t start;
    uint32_t key;
    uint32_t hookFields[5];
};

}  // namespace

// Tells the host, through the twins of its hook replacements found by
// ordinal, what a library with its own reporter would: a thread it made
// (id 4242) and resumed, a raise, an exception record of a fault, and the
// end of the calling thread.
extern "C" __declspec(dllexport) void ForwardToHost() {
    using CreateThreadTwin = void WINAPI(const ThreadRecordWords*);
    using ResumeThreadTwin = void WINAPI(HANDLE, const ThreadRecordWords*);
    using ExitThreadTwin = void WINAPI();
    using ExceptObjectTwin = void WINAPI(const EXCEPTION_RECORD*, const CONTEXT*, uint8_t);
    using GeneralRaiseTwin = void WINAPI(DWORD, DWORD, DWORD, uintptr_t, const ULONG_PTR*);
    const ThreadRecordWords made = {4242, reinterpret_cast<HANDLE>(0x4242), GetCurrentThreadId(), 0x00401234, 0, {}};
    if (auto* created = HostExport<CreateThreadTwin>(1)) created(&made);
    if (auto* resumed = HostExport<ResumeThreadTwin>(2)) resumed(made.handle, &made);
    const ULONG_PTR arguments[2] = {1, 2};
    if (auto* raised = HostExport<GeneralRaiseTwin>(5)) {
        raised(0xE0000002, 0, 2, reinterpret_cast<uintptr_t>(__builtin_frame_address(0)), arguments);
    }
    EXCEPTION_RECORD fault = {};
    fault.ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
    fault.ExceptionAddress = reinterpret_cast<void*>(&ForwardToHost);
    CONTEXT context = {};
    context.Esp = reinterpret_cast<DWORD>(__builtin_frame_address(0));
    if (auto* exceptObject = HostExport<ExceptObjectTwin>(4)) exceptObject(&fault, &context, 1);
    if (auto* exited = HostExport<ExitThreadTwin>(3)) exited();
}
