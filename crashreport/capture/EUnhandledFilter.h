#pragma once

#include <windows.h>

// The road of processor faults and raised system exceptions: the process's
// unhandled-exception filter, reached on every thread with the fault's
// CONTEXT intact once no handler of the program took the exception. (A
// vectored handler would also see faults that the program handles, so it
// could not decide that a fault is unhandled.)
namespace crashreport {

void InstallUnhandledFilter();
void RemoveUnhandledFilter();

// Hands a fault to the dispatcher as the filter does, on the faulting thread
// with its record and CONTEXT, for this module to take; a fault
// of a handling thread becomes an internal error and ends that thread.
// False when the library is not active for the thread: nothing was done.
bool HandOverFault(const EXCEPTION_POINTERS& fault);

}  // namespace crashreport
