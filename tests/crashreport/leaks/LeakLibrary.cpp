// A library with its own operator new in front of which the leak checker
// sits; its leaks are reported when it is unloaded.
#include <cstddef>

namespace {
void* volatile kept;
}

extern "C" __declspec(dllexport) __attribute__((noinline)) void LeakFromLibrary() {
    kept = new char[72];  // leak: library block
}
