#pragma once

// The road of processor faults and raised system exceptions: the process's
// unhandled-exception filter, reached on every thread with the fault's
// CONTEXT intact once no handler of the program took the exception. (A
// vectored handler would also see faults that the program handles, so it
// could not decide that a fault is unhandled.)
namespace crashreport {

void InstallUnhandledFilter();
void RemoveUnhandledFilter();

}  // namespace crashreport
