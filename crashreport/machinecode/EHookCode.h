#pragma once

#include <cstddef>
#include <stdexcept>

namespace crashreport {

// Another thread of the process stood inside the bytes to be rewritten each
// time it was looked at.
class ECodeInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies `size` bytes over code or other protected memory of this process.
// Each page of the range is made writable for the copy (PAGE_READWRITE,
// without execute rights, unless the page holds the code that puts the
// protection back) and gets its own old protection back. While an executable page is rewritten every other thread of the
// process is suspended, and the copy waits (bounded) until none of them is
// inside the bytes being replaced; a pointer-sized, aligned copy is one
// atomic store. Throws framework::Win32Error when a protection cannot be
// changed and ECodeInUse when a thread stayed inside the range.
void WriteCode(void* dest, const void* src, size_t size);

// Writes "jmp Target" (E9 and a 32-bit displacement, 5 bytes) at `at`.
void WriteJump(void* at, const void* target);

// The 5 bytes of "jmp Target" placed at `at`.
void EncodeJump(unsigned char* bytes, const void* at, const void* target);

}  // namespace crashreport
