#include "framework/UnhandledFaultFrame.h"

namespace framework {
namespace {

EXCEPTION_DISPOSITION __cdecl PassToUnhandledFilter(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    if (IS_UNWINDING(record->ExceptionFlags)) return ExceptionContinueSearch;
    EXCEPTION_POINTERS pointers{record, context};
    if (UnhandledExceptionFilter(&pointers) == EXCEPTION_CONTINUE_EXECUTION) return ExceptionContinueExecution;
    // What the system does for an exception that leaves a thread unhandled.
    TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
    return ExceptionContinueSearch;
}

void* ChainHead() {
    void* head;
    asm volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetChainHead(void* head) { asm volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace

TUnhandledFaultFrame::TUnhandledFaultFrame() noexcept
    : registration_{ChainHead(), reinterpret_cast<void*>(&PassToUnhandledFilter)} {
    SetChainHead(&registration_);
}

TUnhandledFaultFrame::~TUnhandledFaultFrame() { SetChainHead(registration_.next); }

}  // namespace framework
