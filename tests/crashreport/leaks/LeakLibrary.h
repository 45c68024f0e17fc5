#pragma once

// In leak_library.dll, which carries the leak-checking memory manager of its
// own and lets the main program's RVDATA decide whether it checks.
extern "C" {
// Leaks one block of 72 bytes.
__declspec(dllimport) void LeakFromLibrary();
// A copy of `text` from the library's strdup, and a free in the library:
// blocks that cross between the two modules' checkers.
__declspec(dllimport) char* DuplicateInLibrary(const char* text);
__declspec(dllimport) void FreeInLibrary(void* block);
}
