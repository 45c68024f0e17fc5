#pragma once

// Code that the compiler inlines into its caller from this header: the
// caller's code holds lines of two files, and its own lines after this code
// still count from its own first line.
__attribute__((always_inline)) inline int CountStep(volatile int* steps) {
    *steps = *steps + 1;
    *steps = *steps * 3;
    return *steps;
}
