#pragma once

// The crash reporter's place in the installer's start-up and shutdown: it
// comes up before everything else and goes down after it. AldenforSetup
// links CrashReporter.cpp, which starts the reporter with the settings in
// the program's RVDATA; the benchmark's peer built without the reporter
// (bench/startup) links NoCrashReporter.cpp, which does nothing.
namespace installer {

void StartCrashReporter();
void StopCrashReporter();

}  // namespace installer
