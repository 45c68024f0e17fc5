/*
 * Tests CallSiteBefore and KeepCallSites against live memory. Each case writes code bytes into a
 * buffer or onto committed pages and takes the address just after them as a return address. It
 * then checks which call, if any, is found ending there: the call's start, or 0 when none is
 * accepted. SystemMemory answers every readability question through IsValidBlockAddr.
 */
#include "crashreport/leaks/ELeaksCallSites.h"

#include "crashreport/machinecode/ECoreMemory.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace crashreport {
namespace {

class SystemMemory final : public TReadableTest {
public:
    // Widens the 32-bit address back to a pointer and asks IsValidBlockAddr whether size bytes
    // there can be read.
    bool IsReadable(uint32_t address, uint32_t size) override {
        return IsValidBlockAddr(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), size);
    }
};

uint32_t Address(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Code bytes placed at the start of a buffer: the "return address" is the
// byte after them, the call site the start.
struct CallCase {
    const char* name;
    std::vector<uint8_t> code;
    bool isCall;
};

TEST(CallSitesTest, KeepsTheCallInstructionBeforeAReturnAddress) {
    // A readable static word, so the absolute-operand case points at memory IsReadable accepts.
    static const uint32_t target = 0;
    uint8_t absolute[4];
    const uint32_t targetAddress = Address(&target);
    std::memcpy(absolute, &targetAddress, 4);
    const CallCase cases[] = {
        {"call eax", {0xFF, 0xD0}, true},
        {"call edi", {0xFF, 0xD7}, true},
        {"call [eax]", {0xFF, 0x10}, true},
        {"call [esi]", {0xFF, 0x16}, true},
        {"call [esp] needs its SIB", {0x90, 0xFF, 0x14}, false},
        {"call [ebx+8]", {0xFF, 0x53, 0x08}, true},
        {"call [ebp-4]", {0xFF, 0x55, 0xFC}, true},
        {"call [ecx+0x100]", {0xFF, 0x91, 0x00, 0x01, 0x00, 0x00}, true},
        {"call [esp] with SIB", {0xFF, 0x14, 0x24}, true},
        {"call [esp+4]", {0xFF, 0x54, 0x24, 0x04}, true},
        {"call [esp+0x200]", {0xFF, 0x94, 0x24, 0x00, 0x02, 0x00, 0x00}, true},
        {"call [absolute]", {0xFF, 0x15, absolute[0], absolute[1], absolute[2], absolute[3]}, true},
        {"call [unreadable absolute]", {0xFF, 0x15, 0x10, 0x00, 0x00, 0x00}, false},
        {"jmp eax is no call", {0xFF, 0xE0}, false},
        {"push eax; ret", {0x50, 0xC3}, false},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Filler on both sides keeps every byte looked at before the return address, and the 8
        // after it, inside the buffer. A two-byte case gives 26 bytes, code at 16..17 and return
        // address buffer+18.
        std::vector<uint8_t> buffer(16 + c.code.size() + 8, 0x90);
        std::copy(c.code.begin(), c.code.end(), buffer.begin() + 16);
        SystemMemory memory;
        const uint32_t returnAddress = Address(buffer.data()) + 16 + static_cast<uint32_t>(c.code.size());
        const uint32_t expected = c.isCall ? Address(buffer.data()) + 16 + (c.code[0] == 0x90 ? 1 : 0) : 0;
        EXPECT_EQ(CallSiteBefore(returnAddress, memory), expected);
    }
}

// The byte at 11 and its displacement end at code+16. The target is the return address plus the
// displacement: -16 lands on code+0, which is readable, so the site is returnAddress-5. 0x10 -
// returnAddress lands on 0x10, which is rejected.
TEST(CallSitesTest, ADirectCallMustLeadToReadableCode) {
    std::vector<uint8_t> code(32, 0x90);
    SystemMemory memory;
    const uint32_t returnAddress = Address(code.data()) + 16;
    code[11] = 0xE8;
    const int32_t intoBuffer = -16;
    std::memcpy(&code[12], &intoBuffer, 4);
    EXPECT_EQ(CallSiteBefore(returnAddress, memory), returnAddress - 5);
    const int32_t nowhere = static_cast<int32_t>(0x10 - returnAddress);
    std::memcpy(&code[12], &nowhere, 4);
    EXPECT_EQ(CallSiteBefore(returnAddress, memory), 0u);
}

// Only the second reserved page is committed. A return address at its start, or two bytes in with
// nothing there yet, must give 0 without reading the page below.
TEST(CallSitesTest, BytesBeforeAReadablePageAreNeverRead) {
    uint8_t* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(pages, nullptr);
    ASSERT_NE(VirtualAlloc(pages + 0x1000, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
    SystemMemory memory;
    EXPECT_EQ(CallSiteBefore(Address(pages + 0x1000), memory), 0u);
    EXPECT_EQ(CallSiteBefore(Address(pages + 0x1002), memory), 0u) << "a call would start on the unreadable page";
    pages[0x1000] = 0xFF;
    pages[0x1001] = 0xD1;
    EXPECT_EQ(CallSiteBefore(Address(pages + 0x1002), memory), Address(pages + 0x1000));
    VirtualFree(pages, 0, MEM_RELEASE);
}

TEST(CallSitesTest, KeepsTheCallSitesInOrderAndSqueezesOutTheRest) {
    std::vector<uint8_t> code(16, 0x90);
    code[4] = 0xFF, code[5] = 0xD0;
    code[10] = 0xFF, code[11] = 0xD2;
    const uint32_t base = Address(code.data());
    SystemMemory memory;
    // base+6 and base+12 follow the calls at 4 and 10 and become those starts, packed to the
    // front. The 0, the arbitrary address and base+3 are dropped, and zeros fill the tail.
    uint32_t stack[5] = {base + 6, 0, 0x12345678, base + 12, base + 3};
    EXPECT_EQ(KeepCallSites(stack, memory), 2);
    EXPECT_EQ(stack[0], base + 4);
    EXPECT_EQ(stack[1], base + 10);
    EXPECT_EQ(stack[2], 0u);
    EXPECT_EQ(stack[3], 0u);
    EXPECT_EQ(stack[4], 0u);
}

}  // namespace
}  // namespace crashreport
