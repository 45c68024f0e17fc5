#include "framework/UnhandledFaults.h"

#include <windows.h>

namespace framework {
namespace {

// A structured-exception handler at the bottom of the call's frames: it
// sees only what no frame inside the call handled.
EXCEPTION_DISPOSITION __cdecl ReportAsUnhandled(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers{record, context};
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return ExceptionContinueSearch;
}

// Registers the handler for its lifetime; the record lies on the stack, as
// the system's dispatcher demands.
class HandlerFrame {
public:
    HandlerFrame() : tib_(reinterpret_cast<NT_TIB*>(NtCurrentTeb())) {
        record_.Next = tib_->ExceptionList;
        record_.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&ReportAsUnhandled);
        tib_->ExceptionList = &record_;
    }
    ~HandlerFrame() { tib_->ExceptionList = record_.Next; }
    HandlerFrame(const HandlerFrame&) = delete;
    HandlerFrame& operator=(const HandlerFrame&) = delete;

private:
    NT_TIB* tib_;
    EXCEPTION_REGISTRATION_RECORD record_{};
};

}  // namespace

void RunWithUnhandledFaultsReported(const std::function<void()>& call) {
    const HandlerFrame frame;
    call();
}

}  // namespace framework
