#include "crashreport/leaks/ELeaksCallSites.h"

#include <algorithm>
#include <cstring>

namespace crashreport {
namespace {

const uint8_t* Bytes(uint32_t address) { return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)); }

uint32_t Dword(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, Bytes(address), sizeof value);
    return value;
}

bool InRange(uint8_t value, uint8_t low, uint8_t high) { return value >= low && value <= high; }

// ModR/M bytes of an indirect call (FF /2) through a register without a SIB
// byte (ESP as base needs one). Without displacement EBP as base means an
// absolute address instead, which FF 15 handles.
bool CallThroughRegister(uint8_t modrm) { return InRange(modrm, 0x10, 0x13) || InRange(modrm, 0x16, 0x17); }
bool CallThroughRegisterPlus(uint8_t modrm, uint8_t row) {
    return InRange(modrm, row, row + 3) || InRange(modrm, row + 5, row + 7);
}

}  // namespace

uint32_t CallSiteBefore(uint32_t v, TReadableTest& memory) {
    // An address near zero has no room for a call before it.
    if (v < 8) return 0;
    auto at = [&](uint32_t back, std::initializer_list<uint8_t> prefix) {
        if (!memory.IsReadable(v - back, back)) return false;
        const uint8_t* code = Bytes(v - back);
        return std::equal(prefix.begin(), prefix.end(), code);
    };

    if (at(5, {0xE8})) {
        const uint32_t target = v + Dword(v - 4);
        if (memory.IsReadable(target, 1)) return v - 5;
    }
    if (memory.IsReadable(v - 2, 2) && Bytes(v - 2)[0] == 0xFF) {
        const uint8_t modrm = Bytes(v - 1)[0];
        // call reg (D0-D7), call [reg] (10-13, 16-17)
        if (InRange(modrm, 0xD0, 0xD7) || CallThroughRegister(modrm)) return v - 2;
    }
    if (memory.IsReadable(v - 3, 3) && Bytes(v - 3)[0] == 0xFF && CallThroughRegisterPlus(Bytes(v - 2)[0], 0x50)) {
        return v - 3;  // call [reg + disp8]
    }
    if (memory.IsReadable(v - 6, 6) && Bytes(v - 6)[0] == 0xFF && CallThroughRegisterPlus(Bytes(v - 5)[0], 0x90)) {
        return v - 6;  // call [reg + disp32]
    }
    if (at(3, {0xFF, 0x14, 0x24})) return v - 3;  // call [esp]
    if (at(4, {0xFF, 0x54, 0x24})) return v - 4;  // call [esp + disp8]
    if (at(7, {0xFF, 0x94, 0x24})) return v - 7;  // call [esp + disp32]
    if (at(6, {0xFF, 0x15}) && memory.IsReadable(Dword(v - 4), 4)) return v - 6;  // call [absolute]
    return 0;
}

int KeepCallSites(std::span<uint32_t> stack, TReadableTest& memory) {
    size_t kept = 0;
    for (uint32_t value : stack) {
        if (const uint32_t site = value ? CallSiteBefore(value, memory) : 0) stack[kept++] = site;
    }
    std::fill(stack.begin() + kept, stack.end(), 0u);
    return static_cast<int>(kept);
}

}  // namespace crashreport
