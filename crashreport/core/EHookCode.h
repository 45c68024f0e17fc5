#pragma once

#include <cstddef>

namespace crashreport {

// Copies `size` bytes over code or other protected memory of this process:
// the range is made PAGE_EXECUTE_READWRITE for the copy, its old protection
// is put back and the instruction cache flushed. Throws framework::Win32Error
// when the protection cannot be changed.
void WriteCode(void* dest, const void* src, size_t size);

// Writes "jmp Target" (E9 and a 32-bit displacement, 5 bytes) at `at`.
void WriteJump(void* at, const void* target);

// The 5 bytes of "jmp Target" placed at `at`.
void EncodeJump(unsigned char* bytes, const void* at, const void* target);

}  // namespace crashreport
