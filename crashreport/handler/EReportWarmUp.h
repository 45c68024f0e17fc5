#pragma once

// What a report would read at the fault that stays the same while the files
// behind it do, read ahead soon after the reporter starts: the reporter's
// data folder, and the version texts of the running processes' files (kept
// by manager/EFileVersionCache.h). The report still lists the processes
// running at the fault, and reads the texts of a file that is new or has
// changed since.
//
// The reading runs on a thread of the reporter's own, which the reporter
// does not count among the program's threads: no report lists it or holds
// it, and none waits for it (the kept texts are never locked against a
// report). It runs only in a program: a library may be unloaded while the
// thread still runs its code.
namespace crashreport {

// Starts the reading once per process; later calls do nothing.
void StartReportWarmUp();

// At the reporter's shutdown: waits for the reading to end (a bounded
// while), then frees what it kept, before the leak checker counts what is
// left allocated.
void EndReportWarmUp();

}  // namespace crashreport
