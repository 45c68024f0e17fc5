#pragma once

#include <windows.h>

#include <exception>
#include <optional>
#include <utility>

// A call that a processor fault ends, instead of the thread or the program:
// what __try/__except gives in compilers that have it (GCC has not).
//
// CallCatchingFaults(call) runs `call` under an exception registration
// record of its own (fs:[0]). A structured exception that nothing inside the
// call handles (an access violation, a division by zero, a raised system
// exception) ends the call where it happened: execution resumes after the
// call with the exception's record as the result. Stack frames between the
// guard and the fault are abandoned as they stand: their destructors do not
// run and what they held stays held, as with __except. So the guard is for
// calls into code we do not own, whose fault must not end ours (a program's
// event handler, an exception object's message); keep the guarded stretch
// to that call.
//
// A C++ exception out of `call` passes through (rethrown after the guard is
// gone); a stack overflow, exceptions raised as non-continuable, and
// unwinds are left to the frames above. Vectored handlers still see every
// fault first.
namespace framework {

// Told of a fault on the faulting thread, before the call is abandoned:
// the fault's stack is whole still, and its record and CONTEXT at hand.
using FaultWitness = void (*)(EXCEPTION_POINTERS& fault);

namespace detail {
// Runs call(argument); false when a fault ended it, `fault` then holding its
// record.
bool CallWithFaultGuard(void (*call)(void*), void* argument, EXCEPTION_RECORD& fault,
                        FaultWitness witness) noexcept;
}  // namespace detail

// The record of the fault that ended `call`; nullopt when it returned.
// `witness`, when given, sees the fault first.
template <typename Call>
std::optional<EXCEPTION_RECORD> CallCatchingFaults(Call&& call, FaultWitness witness = nullptr) {
    struct Frame {
        Call& call;
        std::exception_ptr error;
    } frame{call, nullptr};
    EXCEPTION_RECORD fault{};
    const bool completed = detail::CallWithFaultGuard(
        [](void* argument) {
            Frame& inner = *static_cast<Frame*>(argument);
            try {
                inner.call();
            } catch (...) {
                inner.error = std::current_exception();
            }
        },
        &frame, fault, witness);
    if (frame.error) std::rethrow_exception(frame.error);
    if (completed) return std::nullopt;
    return fault;
}

}  // namespace framework
