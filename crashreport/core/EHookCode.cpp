/*
 * Patches code in this process. WriteCode lifts the page protection, copies, restores the
 * protection and flushes the instruction cache; WriteJump uses it to place the 5-byte relative
 * jump that EncodeJump builds.
 */
#include "crashreport/core/EHookCode.h"

#include "framework/Win32Error.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace crashreport {
namespace {

std::string CodeSubject(const void* at) {
    char text[32];
    std::snprintf(text, sizeof text, "code at $%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(at)));
    return text;
}

}  // namespace

void WriteCode(void* dest, const void* src, size_t size) {
    DWORD oldProtection;
    if (!VirtualProtect(dest, size, PAGE_EXECUTE_READWRITE, &oldProtection)) {
        // Read before the message text is built, since building it could change the thread's last
        // error.
        const DWORD error = GetLastError();
        throw framework::Win32Error("VirtualProtect", CodeSubject(dest), error);
    }
    std::memcpy(dest, src, size);
    DWORD unused;
    // The bytes are in place; failing to tighten the protection again leaves
    // the range writable, which is no reason to undo the write.
    VirtualProtect(dest, size, oldProtection, &unused);
    FlushInstructionCache(GetCurrentProcess(), dest, size);
}

void EncodeJump(unsigned char* bytes, const void* at, const void* target) {
    // The displacement counts from the end of the 5-byte instruction and wraps modulo 2^32: a jump
    // at 0x1000 to 0x2000 gives 0x0FFB, at 0x2000 to 0x1000 gives 0xFFFFEFFB.
    const uint32_t displacement = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(target) -
                                                        reinterpret_cast<uintptr_t>(at) - 5);
    bytes[0] = 0xE9;
    std::memcpy(bytes + 1, &displacement, sizeof displacement);
}

void WriteJump(void* at, const void* target) {
    unsigned char jump[5];
    EncodeJump(jump, at, target);
    WriteCode(at, jump, sizeof jump);
}

}  // namespace crashreport
