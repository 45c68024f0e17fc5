#pragma once

#include <windows.h>

// The road of processor faults and raised system exceptions: the process's
// unhandled-exception filter, reached on every thread with the fault's
// CONTEXT intact once no handler of the program took the exception. (A
// vectored handler would also see faults that the program handles, so it
// could not decide that a fault is unhandled.)
//
// A raise through RaiseException is looked at sooner: a vectored handler,
// the last of those registered when the capture started, sees it once the
// program's own vectored handlers let it pass and before any frame does.
// When no frame of the program will handle it (IsHandledBySEH), it is
// reported there, with the raiser's frames intact and before any system
// frame could swallow it; the filter then only ends it. When a frame of the
// program may handle it, the filter reports it should that frame let it
// pass.
namespace crashreport {

void InstallUnhandledFilter();
void RemoveUnhandledFilter();

// Hands a fault to the dispatcher as the filter does, on the faulting thread
// with its record and CONTEXT, for this module to take; a fault
// of a handling thread becomes an internal error and ends that thread.
// False when the library is not active for the thread: nothing was done.
bool HandOverFault(const EXCEPTION_POINTERS& fault);

}  // namespace crashreport
