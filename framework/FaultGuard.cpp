#include "framework/FaultGuard.h"

#include "framework/ExceptionChain.h"

#include <cstdint>

// The guard is an exception registration record followed by what recovery
// needs. On a fault its handler copies the record and rewrites the faulting
// thread's CONTEXT so that it continues in Recover, with the registration
// in ECX, on the faulting stack pointer: what lies above it belongs to the
// abandoned call, and what lies below to the dispatch of the fault, which
// is over once the thread continues (the handler itself writes nothing
// there while the dispatch still uses it). Recover cuts the handler chain
// back to the guard, dropping what the abandoned frames registered, and
// jumps back into the guarding function with __builtin_longjmp.
namespace framework::detail {
namespace {

struct Guard {
    // The system's part of the record: the chain link and the handler.
    Guard* next;
    void* handler;
    void* jump[5];  // __builtin_setjmp's buffer
    EXCEPTION_RECORD* fault;
    FaultWitness witness;
};

[[noreturn]] __attribute__((fastcall, noinline)) void Recover(Guard* guard) {
    SetExceptionChainHead(guard);
    __builtin_longjmp(guard->jump, 1);
}

EXCEPTION_DISPOSITION __cdecl HandleFault(EXCEPTION_RECORD* record, void* frame, CONTEXT* context, void*) {
    // An overflowed stack has no room left for Recover: that fault goes to
    // the frames above, as do unwinds and what cannot be continued.
    if (IS_UNWINDING(record->ExceptionFlags) || (record->ExceptionFlags & EXCEPTION_NONCONTINUABLE) != 0 ||
        record->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        return ExceptionContinueSearch;
    }
    auto* guard = static_cast<Guard*>(frame);
    if (guard->witness) {
        EXCEPTION_POINTERS pointers{record, context};
        guard->witness(pointers);
    }
    *guard->fault = *record;
    context->Ecx = static_cast<DWORD>(reinterpret_cast<uintptr_t>(guard));
    context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&Recover));
    return ExceptionContinueExecution;
}

}  // namespace

bool CallWithFaultGuard(void (*call)(void*), void* argument, EXCEPTION_RECORD& fault,
                        FaultWitness witness) noexcept {
    // The registers the caller keeps across a call are saved here and given
    // back on return: after a fault they hold what the abandoned code left.
    asm volatile("" : : : "ebx", "esi", "edi", "memory");
    Guard guard{};
    guard.next = static_cast<Guard*>(ExceptionChainHead());
    guard.handler = reinterpret_cast<void*>(&HandleFault);
    guard.fault = &fault;
    guard.witness = witness;
    SetExceptionChainHead(&guard);
    bool completed = false;
    if (__builtin_setjmp(guard.jump) == 0) {
        call(argument);
        completed = true;
    }
    SetExceptionChainHead(guard.next);
    return completed;
}

}  // namespace framework::detail
