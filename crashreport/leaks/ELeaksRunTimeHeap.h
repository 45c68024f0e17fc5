#pragma once

#include <cstddef>

// The run time's own heap routines, which the leak checker's entry points
// (ELeaksOperators.cpp, ELeaksCHeap.cpp) replace at link time: with
// -Wl,--wrap=X every call of X in the program reaches __wrap_X, and
// __real_X is the run time's X. Only those entry points call them, and they
// are linked only into programs built with the wrap options
// (crashreport_leaks_hook).
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
char* __real_strdup(const char* text);
char* __real__strdup(const char* text);
}
