#pragma once

#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EThreadExceptionData.h"

#include <exception>

// The common entry of the roads by which an unhandled exception arrives, and
// the helpers they share for recording the facts of a raise.
namespace crashreport {

// Gate of every road: once per thread at a time (an exception inside the
// entry is not handled), the thread's last error preserved, the raise
// remembered for ExceptionManager, and the dispatcher called only while
// handling is switched on for this thread, the object is no EAbort, and,
// for an exception that frames of the program may still handle
// (FramesMayHandle), none will (IsHandledBySEH); such an exception, once
// dispatched, is marked reported in the thread's facts (RaiseReported).
// Returns the dispatcher's verdict (false when it was not called).
bool ExceptionEntry(const TDispatchRequest& request);

// The start of the call instruction that returned to `returnAddress`, in
// any of its forms (direct, through a register, through memory); the byte
// before the return address when the bytes there are no call. Always inside
// the caller. A direct call of `callee` (the routine that the call reached,
// when known) is recognised without probing memory, which would cost every
// thrown exception more than its throw.
const void* CallSiteOf(const void* returnAddress, const void* callee = nullptr);

// The calling thread's stack top from its thread information block.
uintptr_t CurrentStackTop();

// Fills the thread's context and record for a raise by code at `callSite`,
// with the caller's stack and frame pointers, and copies its stack.
void RecordRaise(TThreadExceptionData& data, DWORD code, const void* callSite, uintptr_t stackPointer,
                 uintptr_t framePointer);

// RecordRaise for a RaiseException call: also the flags and arguments, and
// the code and call site that a later fault record of that code is
// reported by.
void RecordCodeRaise(TThreadExceptionData& data, DWORD code, DWORD flags, DWORD argumentCount,
                     const ULONG_PTR* arguments, const void* callSite, uintptr_t stackPointer,
                     uintptr_t framePointer);

// The object of a C++ exception and its type. libstdc++'s exception_ptr is
// one pointer to the thrown object.
TExceptionObjectRef ExceptionObjectOf(const std::exception_ptr& error);

// After an unhandled exception was reported: the main thread ends the
// process with exit code 1 (EndProcessAfterReport), any other thread ends
// itself with exit code 1.
[[noreturn]] void EndAfterUnhandled();
// Ends the process with exit code 1 once the reports still under way are
// done (at most the handling time-out).
[[noreturn]] void EndProcessAfterReport();

}  // namespace crashreport
