#pragma once

// The thrown-and-caught C++ exceptions that bench/capture times, the same
// in the program and in its library.
#include <windows.h>

#include <stdexcept>

namespace bench {

__attribute__((noinline)) inline void Throw(int i) { throw std::runtime_error(i % 2 ? "odd" : "even"); }

// Milliseconds for `count` of them; -1 when one was lost.
inline double ThrowLoopMilliseconds(int count) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    int caught = 0;
    for (int i = 0; i < count; ++i) {
        try {
            Throw(i);
        } catch (const std::runtime_error&) {
            ++caught;
        }
    }
    QueryPerformanceCounter(&end);
    if (caught != count) return -1;
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace bench
