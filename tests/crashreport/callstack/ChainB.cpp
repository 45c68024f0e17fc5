/*
 * Holds LevelB1, which passes the chain on into LevelA2, and LevelB2, which calls the probe.
 */
#include "tests/crashreport/callstack/Chain.h"

namespace chain {

__attribute__((noinline)) int LevelB2(int depth, Probe probe) {
    asm volatile("" ::: "memory");
    return probe() + depth;
}

__attribute__((noinline)) int LevelB1(int depth, Probe probe) {
    return LevelA2(depth + 1, probe) + 1;
}

}  // namespace chain
