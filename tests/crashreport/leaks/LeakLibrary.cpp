// A library with its own operator new and C heap routines in front of which
// the leak checker sits; its leaks are reported when it is unloaded.
#include <cstdlib>
#include <cstring>

namespace {
void* volatile kept;
}

extern "C" __declspec(dllexport) __attribute__((noinline)) void LeakFromLibrary() {
    kept = new char[72];  // leak: library block
}

extern "C" __declspec(dllexport) char* DuplicateInLibrary(const char* text) { return strdup(text); }

extern "C" __declspec(dllexport) void FreeInLibrary(void* block) { std::free(block); }
