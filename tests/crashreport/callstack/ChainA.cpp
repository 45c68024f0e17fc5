// The first half of the call chain whose frames the call-stack tests
// resolve; its other half lies in ChainB.cpp and in the library.
#include "tests/crashreport/callstack/Chain.h"

#include "tests/crashreport/callstack/ChainLibrary.h"

namespace chain {

__attribute__((noinline)) int LevelA2(int depth, Probe probe) {
    // The library calls back into LevelB2 through its own frame.
    return LibraryLevel(depth + 1, probe) + 1;
}

__attribute__((noinline)) int LevelA1(int depth, Probe probe) {
    return LevelB1(depth + 1, probe) + 1;
}

__attribute__((noinline)) int Recurse(int depth, Probe probe) {
    if (depth <= 0) return probe();
    return Recurse(depth - 1, probe) + 1;
}

}  // namespace chain
