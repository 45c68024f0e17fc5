/*
 * Tests the stack walker's parts: IsValidBlockAddr refusing memory that cannot be read, CallSiteOf
 * recognising each form of call instruction that ends at a return address, and BuildCallStack
 * turning a range of stack words into listed entries. Pages commits two pages and reprotects the
 * first, so instruction bytes can sit just after a page that cannot be read. The SyntheticStack
 * fixture plants "call eax" every 16 bytes, builds stacks of the matching return addresses, and
 * reads back the call-site addresses that BuildCallStack lists. The last tests use a real return
 * address in this program so that names resolve, and check how option flags map to a kinds mask.
 */
#include "crashreport/callstack/ECallStack.h"
#include "crashreport/machinecode/ECoreMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace crashreport;

namespace {

// Size of one page in the two-page block; VirtualProtect on the first kPage bytes changes only the
// first page and leaves the second read-write.
constexpr uint32_t kPage = 4096;

// Two pages: the first with `firstProtection`, the second read-write.
class Pages {
public:
    explicit Pages(DWORD firstProtection) {
        // Both pages are committed read-write first, then only the first page is given
        // `firstProtection`, so Second() is readable whatever the first page holds.
        base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base_, kPage, firstProtection, &old);
    }
    ~Pages() { VirtualFree(base_, 0, MEM_RELEASE); }
    uint8_t* First() const { return base_; }
    uint8_t* Second() const { return base_ + kPage; }
    // The functions under test take 32-bit addresses, so pointers are cut to their low 32 bits.
    uint32_t Address(const uint8_t* p) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

private:
    uint8_t* base_;
};

// Each refused kind of memory is built here: a no-access page, a guard page, a page reserved but
// never committed, and a page that was committed and then released.
TEST(Readability, NoAccessGuardAndUnmappedPagesAreRefused) {
    Pages noAccess(PAGE_NOACCESS);
    Pages guard(PAGE_READWRITE | PAGE_GUARD);
    void* reserved = VirtualAlloc(nullptr, kPage, MEM_RESERVE, PAGE_READWRITE);
    void* released = VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    VirtualFree(released, 0, MEM_RELEASE);
    EXPECT_FALSE(IsValidBlockAddr(noAccess.First(), 4));
    EXPECT_FALSE(IsValidBlockAddr(guard.First(), 4));
    EXPECT_FALSE(IsValidBlockAddr(reserved, 4));
    EXPECT_FALSE(IsValidBlockAddr(released, 4));
    EXPECT_TRUE(IsValidBlockAddr(noAccess.Second(), 4));
    // The 4-byte block starts 2 bytes before the readable page and reaches into the no-access one,
    // so every byte of the block must be readable, not only its first.
    EXPECT_FALSE(IsValidBlockAddr(noAccess.Second() - 2, 4));
    VirtualFree(reserved, 0, MEM_RELEASE);
}

// Each case's bytes are copied so that they end exactly at `code`, the return address, and
// CallSiteOf must return where the call starts or 0; for example "call [esp+8]" is 4 bytes long,
// so the expected site is the address of `code` minus 4.
TEST(CallSiteOf, EachCallFormBeforeAReturnAddress) {
    Pages pages(PAGE_NOACCESS);
    // 64 bytes into the readable page, so every byte a call form can occupy before it lies in
    // readable memory.
    uint8_t* code = pages.Second() + 64;
    const uint32_t readable = pages.Address(pages.Second());
    const uint32_t unreadable = pages.Address(pages.First());
    // Lays out a 32-bit value as its four bytes, low byte first, to form the absolute operand of
    // the "call [address]" cases.
    auto pointer = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool call;
    } cases[] = {
        {"call eax", {0xFF, 0xD0}, true},
        {"call [esi]", {0xFF, 0x16}, true},
        {"call [ebx+8]", {0xFF, 0x53, 0x08}, true},
        {"call [esp]", {0xFF, 0x14, 0x24}, true},
        {"call [esp+8]", {0xFF, 0x54, 0x24, 0x08}, true},
        {"call [eax+disp32]", {0xFF, 0x90, 0, 1, 0, 0}, true},
        {"call [esp+disp32]", {0xFF, 0x94, 0x24, 0, 1, 0, 0}, true},
        {"call [readable]", {0xFF, 0x15}, true},
        {"call [unreadable]", {0xFF, 0x15}, false},
        {"no call", {0x90, 0x90, 0x90}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The operand depends on where the pages landed, so it is appended at run time; the "call
        // [unreadable]" case differs only in naming the no-access page, and is expected to be
        // refused.
        if (std::strcmp(c.name, "call [readable]") == 0) for (uint8_t b : pointer(readable)) c.bytes.push_back(b);
        if (std::strcmp(c.name, "call [unreadable]") == 0) for (uint8_t b : pointer(unreadable)) c.bytes.push_back(b);
        // Refills the 8 bytes on each side of `code` with 0xCC, so no byte left over from a longer
        // earlier case can complete a call.
        std::memset(code - 8, 0xCC, 16);
        std::memcpy(code - c.bytes.size(), c.bytes.data(), c.bytes.size());
        uint32_t target = 0;
        EXPECT_EQ(CallSiteOf(pages.Address(code), target), c.call ? pages.Address(code) - c.bytes.size() : 0);
    }
    // A return address whose 7 bytes before it reach into a page that
    // cannot be read.
    uint8_t* early = pages.Second() + 3;
    early[-2] = 0xFF;
    early[-1] = 0xD0;
    uint32_t target = 0;
    // Only two bytes precede the return address, and they hold a complete "call eax", yet 0 is
    // still expected.
    EXPECT_EQ(CallSiteOf(pages.Address(early), target), 0u);
}

// A page of "call eax" instructions 16 bytes apart, and stacks made of their
// return addresses.
class SyntheticStack : public testing::Test {
protected:
    // Each "call eax" takes bytes 14 and 15 of a 16-byte slot, so instruction i ends exactly at
    // the next slot boundary.
    void SetUp() override {
        for (int i = 0; i < 8; ++i) {
            pages_.Second()[16 * i + 14] = 0xFF;
            pages_.Second()[16 * i + 15] = 0xD0;
        }
    }
    // For i = 2 the site is 46 bytes into the page and the return address, two bytes further, is
    // 48.
    uint32_t Site(int i) const { return pages_.Address(pages_.Second()) + 16 * i + 14; }
    uint32_t Return(int i) const { return Site(i) + 2; }

    // Scans `stack` with names left unresolved and only the ModuleOnly kind requested, and returns
    // the addresses of the listed entries, which are call sites rather than the return addresses
    // found on the stack.
    std::vector<uint32_t> Scan(const std::vector<uint32_t>& stack, int skip = -1, int maxCount = 0x7FFFFFFF) {
        TRavelinModulesList modules;
        TRavelinStackList list;
        TCallStackRequest request;
        request.StackStart = stack.data();
        request.StackEnd = stack.data() + stack.size();
        request.ResolveNames = false;
        request.KindsMask = KindBit(TRavelinDebugKind::ModuleOnly);
        request.Skip = skip;
        request.MaxCount = maxCount;
        BuildCallStack(modules, list, request);
        std::vector<uint32_t> addresses;
        for (size_t i = 0; i < list.Count(); ++i) addresses.push_back(list.GetItem(i).Address);
        return addresses;
    }

    Pages pages_{PAGE_READWRITE};
};

TEST_F(SyntheticStack, SkipAndMaxCountListTheMiddleEntries) {
    std::vector<uint32_t> stack;
    for (int i = 0; i < 8; ++i) {
        // Each return address is preceded by a filler word; the test expects only the eight call
        // sites from these sixteen words.
        stack.push_back(0x12345678);
        stack.push_back(Return(i));
    }
    // Skip 2 drops Site(0) and Site(1), and MaxCount 3 keeps the next three.
    EXPECT_EQ(Scan(stack, 2, 3), (std::vector<uint32_t>{Site(2), Site(3), Site(4)}));
    EXPECT_EQ(Scan(stack).size(), 8u);
}

TEST_F(SyntheticStack, OnlyTheFirst102400BytesAreScanned) {
    // 16 words past the limit; index kMaxStackScanBytes / 4 - 1 is the last word inside the
    // scanned bytes, and the next index is the first word past them (25599 and 25600 for 102400
    // bytes).
    std::vector<uint32_t> stack(kMaxStackScanBytes / 4 + 16, 0);
    stack[kMaxStackScanBytes / 4 - 1] = Return(0);
    stack[kMaxStackScanBytes / 4] = Return(1);
    EXPECT_EQ(Scan(stack), std::vector<uint32_t>{Site(0)});
}

// Kept out of line, so its return address is a real call site in the caller, inside this program's
// code.
__attribute__((noinline)) uint32_t ReturnAddressHere() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}

TEST(BuildCallStack, AnEntryRepeatedByTheNextKeepsOnlyTheLastResolved) {
    const uint32_t returnAddress = ReturnAddressHere();
    // The same return address twice in a row: the first copy is expected to stay listed, but
    // unresolved as NoModule, and only the second resolves to a line.
    const std::vector<uint32_t> stack = {returnAddress, returnAddress};
    TRavelinModulesList modules;
    TRavelinStackList list;
    TCallStackRequest request;
    request.StackStart = stack.data();
    request.StackEnd = stack.data() + stack.size();
    request.KindsMask = 0x1F;
    BuildCallStack(modules, list, request);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.GetItem(0).Kind, TRavelinDebugKind::NoModule);
    EXPECT_EQ(list.GetItem(1).Kind, TRavelinDebugKind::Line);
}

// The raise's call is found again as a return address when the stack was
// copied below it: the raise entry keeps its place at the head of the stack.
TEST(BuildCallStack, TheRaiseEntryStaysWhenTheScanFindsItsCallAgain) {
    const uint32_t returnAddress = ReturnAddressHere();
    uint32_t target = 0;
    const std::vector<uint32_t> stack = {returnAddress};
    TRavelinModulesList modules;
    TRavelinStackList list;
    TCallStackRequest request;
    // The raise is placed at the call site of the very return address the scan will meet, so the
    // scan finds the raise's call a second time.
    request.RaiseAddress = CallSiteOf(returnAddress, target);
    request.StackStart = stack.data();
    request.StackEnd = stack.data() + stack.size();
    request.KindsMask = 0x1F;
    BuildCallStack(modules, list, request);
    ASSERT_EQ(list.Count(), 2u);
    // The head entry is the raise entry, marked by Flag2 of 1 and resolved to a line, and the
    // scan's own entry for the same call follows it as NoModule.
    EXPECT_EQ(list.GetItem(0).Flag2, 1);
    EXPECT_EQ(list.GetItem(0).Kind, TRavelinDebugKind::Line);
    EXPECT_EQ(list.GetItem(1).Kind, TRavelinDebugKind::NoModule);
}

// The mask always has 0x10, flag bit 0 adds 0x4 and flag bit 1 adds 0x8; for flags 3 that gives
// 0x10 | 0x4 | 0x8 = 0x1C.
TEST(CallStackKindsMask, LinesAlwaysProceduresAndUnitsBySwitch) {
    struct Case {
        uint8_t flags;
        uint32_t mask;
    } cases[] = {{0, 0x10}, {1, 0x14}, {2, 0x18}, {3, 0x1C}};
    for (const Case& c : cases) {
        TRavelinModuleOptions options("");
        options.Set(&TRavelinOptionValues::CallStackOptions, c.flags);
        EXPECT_EQ(CallStackKindsMask(options), c.mask) << int(c.flags);
    }
}

}  // namespace
