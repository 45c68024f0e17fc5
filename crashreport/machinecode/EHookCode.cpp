#include "crashreport/machinecode/EHookCode.h"

#include "crashreport/machinecode/EThreadsHeld.h"
#include "framework/Win32Error.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace crashreport {
namespace {

constexpr uintptr_t kPageSize = 4096;
// How often a write waits for a thread to leave the bytes it replaces.
constexpr int kAttempts = 50;

std::string CodeSubject(const void* at) {
    char text[32];
    std::snprintf(text, sizeof text, "code at $%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(at)));
    return text;
}

bool IsExecutable(DWORD protection) {
    return (protection & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

bool IsWritable(DWORD protection) {
    return (protection & (PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

bool AnyPageExecutable(uintptr_t first, uintptr_t end) {
    for (uintptr_t page = first & ~(kPageSize - 1); page < end; page += kPageSize) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<void*>(page), &info, sizeof info) == sizeof info &&
            IsExecutable(info.Protect)) {
            return true;
        }
    }
    return false;
}

void CopyBytes(void* dest, const void* src, size_t size) {
    if (size == sizeof(LONG) && reinterpret_cast<uintptr_t>(dest) % sizeof(LONG) == 0) {
        LONG value;
        std::memcpy(&value, src, sizeof value);
        InterlockedExchange(static_cast<volatile LONG*>(dest), value);
    } else {
        std::memcpy(dest, src, size);
    }
}

bool SamePage(uintptr_t a, const void* b) {
    return b && (a & ~(kPageSize - 1)) == (reinterpret_cast<uintptr_t>(b) & ~(kPageSize - 1));
}

void* ExportOf(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    return handle ? reinterpret_cast<void*>(GetProcAddress(handle, name)) : nullptr;
}

void CopyIntoPages(void* dest, const void* src, size_t size);

// A page is made writable without execute rights, except a page that holds
// the code this writer runs before it can put the protection back (the
// system's protection routines, the copy itself): taking execute rights
// from that page would fault this very thread where execution prevention is
// on. The other threads are held meanwhile.
DWORD WritableProtection(uintptr_t page, DWORD old) {
    if (!IsExecutable(old)) return PAGE_READWRITE;
    static void* const writerCode[] = {
        ExportOf(L"kernel32.dll", "VirtualProtect"),
        ExportOf(L"kernelbase.dll", "VirtualProtect"),
        ExportOf(L"ntdll.dll", "NtProtectVirtualMemory"),
        reinterpret_cast<void*>(&CopyIntoPages),
        reinterpret_cast<void*>(&CopyBytes),
    };
    for (void* code : writerCode) {
        if (SamePage(page, code)) return PAGE_EXECUTE_READWRITE;
    }
    return PAGE_READWRITE;
}

// Copies page by page, each page writable only for its own part of the copy.
void CopyIntoPages(void* dest, const void* src, size_t size) {
    auto* const to = static_cast<uint8_t*>(dest);
    const auto* const from = static_cast<const uint8_t*>(src);
    const uintptr_t first = reinterpret_cast<uintptr_t>(to);
    const uintptr_t end = first + size;
    if ((first & ~(kPageSize - 1)) == ((end - 1) & ~(kPageSize - 1))) {
        DWORD old = 0;
        MEMORY_BASIC_INFORMATION info{};
        const bool writable = VirtualQuery(to, &info, sizeof info) == sizeof info && IsWritable(info.Protect);
        if (!writable && !VirtualProtect(to, size, WritableProtection(first, info.Protect), &old)) {
            const DWORD error = GetLastError();
            throw framework::Win32Error("VirtualProtect", CodeSubject(to), error);
        }
        CopyBytes(to, from, size);
        DWORD unused;
        // Failing to tighten the protection again leaves the page writable,
        // which is no reason to undo the write.
        if (!writable) VirtualProtect(to, size, old, &unused);
        return;
    }
    for (uintptr_t at = first; at < end;) {
        const uintptr_t pageEnd = (at & ~(kPageSize - 1)) + kPageSize;
        const size_t part = static_cast<size_t>((pageEnd < end ? pageEnd : end) - at);
        CopyIntoPages(reinterpret_cast<void*>(at), from + (at - first), part);
        at += part;
    }
}

}  // namespace

void WriteCode(void* dest, const void* src, size_t size) {
    if (size == 0) return;
    const uintptr_t first = reinterpret_cast<uintptr_t>(dest);
    if (!AnyPageExecutable(first, first + size)) {
        CopyIntoPages(dest, src, size);
        return;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        TOtherThreadsHeld held;
        // A thread standing at the first byte runs the new instruction
        // whole; one inside the range would run half of each.
        if (held.AnyInstructionPointerIn(first + 1, first + size)) {
            held.Release();
            Sleep(1);
            continue;
        }
        CopyIntoPages(dest, src, size);
        FlushInstructionCache(GetCurrentProcess(), dest, size);
        return;
    }
    throw ECodeInUse("Another thread keeps running the " + CodeSubject(dest) + "; it cannot be rewritten.");
}

void EncodeJump(unsigned char* bytes, const void* at, const void* target) {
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
