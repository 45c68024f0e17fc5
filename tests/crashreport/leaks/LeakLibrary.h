#pragma once

// In leak_library.dll, which carries the leak-checking memory manager of its
// own and lets the main program's RVDATA decide whether it checks.
extern "C" {
// Leaks one block of 72 bytes.
__declspec(dllimport) void LeakFromLibrary();
}
