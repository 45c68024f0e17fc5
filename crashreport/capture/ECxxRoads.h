#pragma once

// The roads of C++ exceptions. A throw never reaches RaiseException (the
// unwinder is DWARF-based), so every throw and rethrow is wrapped at link
// time (-Wl,--wrap=__cxa_throw,--wrap=__cxa_rethrow; the capture library
// adds these options to every program that links it) to record the facts of
// the raise; a throw that nothing catches ends in std::terminate, whose
// handler reports it while the thrower's frames are still on the stack.
// abort() and pure virtual calls are wrapped the same way.
namespace crashreport {

void InstallCxxRoads();
void RemoveCxxRoads();

}  // namespace crashreport
