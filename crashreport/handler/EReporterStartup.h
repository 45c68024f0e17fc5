#pragma once

// The crash reporter's lifetime in a program or library that links it
// through the build's aldenfor_crash_reporter function: one static object
// of the module (the function generates it) starts the reporter while the
// module's static objects are made (before the program's main, or while a
// library is loaded) and stops it while they are destroyed.
//
// In a library the reporter looks at its host: when the program carries the
// reporter too, the library's exceptions go to the program's reporter
// (EHostForwarding.h); otherwise the library reports its own, on a handling
// thread or, with `handleInRaisingThread`, in the thread that raised them.
namespace crashreport {

class TReporterLifetime {
public:
    explicit TReporterLifetime(bool handleInRaisingThread);
    // Stops the reporter, unless the process is ending: a library is then
    // detached after every other thread was ended wherever it stood, and
    // nothing that waits for them may run.
    ~TReporterLifetime();
    TReporterLifetime(const TReporterLifetime&) = delete;
    TReporterLifetime& operator=(const TReporterLifetime&) = delete;
};

}  // namespace crashreport
