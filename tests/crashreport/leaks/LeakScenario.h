#pragma once

// Leaks and memory errors of the leak programs; prints what their reports
// must hold.
void RunLeaksAndErrors();
// The allocation storm on eight threads; prints whether it lost blocks. A
// crash reporter keeps records of the threads it saw, so the storm runs
// before the reporter starts.
void RunStorm();
