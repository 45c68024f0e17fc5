/*
 * Pushes an exception registration onto the thread's chain head for its lifetime and pops it on
 * destruction, so frames must end in reverse order. Faults that reach it go to
 * UnhandledExceptionFilter.
 */
#include "framework/UnhandledFaultFrame.h"

#include "framework/ExceptionChain.h"

namespace framework {
namespace {

EXCEPTION_DISPOSITION __cdecl PassToUnhandledFilter(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if (IS_UNWINDING(record->ExceptionFlags)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers{record, context};
    // Unless the filter asks to continue, the process ends with the exception code as its exit
    // code.
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
    // What the system does for an exception that leaves a thread unhandled.
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return ExceptionContinueSearch;
}

}  // namespace

TUnhandledFaultFrame::TUnhandledFaultFrame() noexcept
    : registration_{ExceptionChainHead(), reinterpret_cast<void*>(&PassToUnhandledFilter)} {
    SetExceptionChainHead(&registration_);
}

TUnhandledFaultFrame::~TUnhandledFaultFrame() { SetExceptionChainHead(registration_.next); }

}  // namespace framework
