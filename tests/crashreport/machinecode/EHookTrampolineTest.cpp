/*
 * Checks BuildTrampoline on hand-made x86 byte strings, with the routine and trampoline given
 * fixed addresses so each relocated displacement can be traced by arithmetic. The results show the
 * rule: whole instructions are copied until at least five bytes are covered, and a 5-byte E9 jump
 * back to the routine follows the copy. A short branch that leaves the copy is bent to a further
 * jump stub placed after that, and a rel32 jump is re-aimed. A call becomes a push of its return
 * address plus a jump, and code that cannot be moved gives an empty result.
 */
#include "crashreport/machinecode/EHookTrampoline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace crashreport {
namespace {

// The addresses the bytes are taken to run at; every expected displacement below is computed from
// these two.
constexpr uintptr_t kRoutine = 0x00401000;
constexpr uintptr_t kTrampoline = 0x00900000;

// Reads four bytes in host byte order through memcpy, so `at` needs no alignment.
uint32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], sizeof value);
    return value;
}

// Where the jump E9 rel32 at `at` of a trampoline leads.
uintptr_t JumpTarget(const std::vector<uint8_t>& bytes, size_t at) {
    EXPECT_EQ(bytes[at], 0xE9);
    // An E9 displacement counts from the end of its 5-byte instruction, so the target is
    // trampoline + at + 5 + rel32.
    return kTrampoline + at + 5 + Int32At(bytes, at + 1);
}

TEST(BuildTrampolineTest, BendsAShortBranchLeavingTheCopyToAJumpStub) {
    // jz +0x10; mov eax,1; ret
    const std::vector<uint8_t> code = {0x74, 0x10, 0xB8, 1, 0, 0, 0, 0xC3};
    const auto built = BuildTrampoline(code, kRoutine, kTrampoline);
    ASSERT_TRUE(built);
    // The 2-byte jz leaves 3 bytes to cover, so the whole 5-byte mov is copied too: 2 + 5 = 7.
    EXPECT_EQ(built->CopiedCount, 7u);
    // Seven copied bytes, the jump back at 7, then the stub for the jz at 12.
    ASSERT_EQ(built->Bytes.size(), 7u + 5 + 5);
    EXPECT_EQ(JumpTarget(built->Bytes, 7), kRoutine + 7);
    // The stub reaches the jz's original target: routine + 2 (the end of the jz) + 0x10.
    EXPECT_EQ(JumpTarget(built->Bytes, 12), kRoutine + 2 + 0x10);
    EXPECT_EQ(built->Bytes[0], 0x74);
    EXPECT_EQ(built->Bytes[1], 12 - 2) << "the branch now reaches the stub";
    EXPECT_TRUE(std::equal(code.begin() + 2, code.begin() + 7, built->Bytes.begin() + 2));
}

TEST(BuildTrampolineTest, LeavesBranchesWithinTheCopyAlone) {
    // jz +0 (to the mov); mov eax,1
    const std::vector<uint8_t> code = {0x74, 0x00, 0xB8, 1, 0, 0, 0, 0xC3};
    const auto built = BuildTrampoline(code, kRoutine, kTrampoline);
    ASSERT_TRUE(built);
    // The jz lands on the mov at offset 2, inside the copy, so no stub is added and the copied
    // bytes are unchanged.
    ASSERT_EQ(built->Bytes.size(), 7u + 5);
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 7, built->Bytes.begin()));
}

TEST(BuildTrampolineTest, MovesThe32BitDisplacementsOfCallsAndJumps) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        size_t displacementAt;
        uint32_t copied;
    } cases[] = {
        {"jmp rel32", {0xE9, 0x00, 0x01, 0, 0}, 1, 5},
        {"jz rel32", {0x0F, 0x84, 0x00, 0x01, 0, 0, 0xC3}, 2, 6},
        {"jz rel32 to the first byte not copied", {0x0F, 0x84, 0x00, 0, 0, 0, 0xC3}, 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = BuildTrampoline(c.code, kRoutine, kTrampoline);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->CopiedCount, c.copied);
        const size_t end = c.displacementAt + 4;
        uint32_t original;
        std::memcpy(&original, &c.code[c.displacementAt], sizeof original);
        // Both places reach the same absolute target: jmp rel32 0x100 reaches routine + 5 + 0x100,
        // so the copy's displacement must be routine − trampoline + 0x100.
        EXPECT_EQ(kTrampoline + end + Int32At(built->Bytes, c.displacementAt), kRoutine + end + original)
            << "the copy reaches the original target";
        EXPECT_EQ(JumpTarget(built->Bytes, c.copied), kRoutine + c.copied);
    }
}

TEST(BuildTrampolineTest, MakesACallPushItsReturnIntoTheRoutineAndJumpToItsTarget) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t callAt;
    } cases[] = {
        {"call rel32", {0xE8, 0x00, 0x01, 0, 0, 0x40, 0xC3}, 0},
        {"call after a push", {0x50, 0xE8, 0xF0, 0xFF, 0xFF, 0xFF, 0xC3}, 1},
        {"call of the next instruction", {0xE8, 0, 0, 0, 0, 0x58, 0xC3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = BuildTrampoline(c.code, kRoutine, kTrampoline);
        ASSERT_TRUE(built);
        const uint32_t end = c.callAt + 5;
        EXPECT_EQ(built->CopiedCount, end);
        // Copied prefix, then a 5-byte push imm32 (0x68) and a 5-byte jump to the call's target.
        ASSERT_EQ(built->Bytes.size(), c.callAt + 10u) << "no jump back: the call returns into the routine";
        EXPECT_TRUE(std::equal(c.code.begin(), c.code.begin() + c.callAt, built->Bytes.begin()));
        EXPECT_EQ(built->Bytes[c.callAt], 0x68);
        EXPECT_EQ(Int32At(built->Bytes, c.callAt + 1), kRoutine + end) << "the return address is the routine's";
        // For "call after a push" the call ends at 6 with rel32 −16, so the jump must lead to
        // routine − 10.
        EXPECT_EQ(JumpTarget(built->Bytes, c.callAt + 5), kRoutine + end + Int32At(c.code, c.callAt + 1));
    }
}

TEST(BuildTrampolineTest, BendsAShortBranchToTheFirstByteNotCopied) {
    // jz +5 (past the mov); mov eax,1; ret
    const std::vector<uint8_t> code = {0x74, 0x05, 0xB8, 1, 0, 0, 0, 0xC3};
    const auto built = BuildTrampoline(code, kRoutine, kTrampoline);
    ASSERT_TRUE(built);
    ASSERT_EQ(built->Bytes.size(), 7u + 5 + 5);
    // jz +5 ends at 2 and lands on routine + 7, the first byte not copied; a target right at the
    // copy's end still goes through a stub.
    EXPECT_EQ(JumpTarget(built->Bytes, 12), kRoutine + 7);
}

TEST(BuildTrampolineTest, RefusesRoutinesItCannotMoveSafely) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
    } cases[] = {
        {"undecodable first byte", {0xD6, 0xB8, 1, 0, 0, 0, 0xC3}},
        {"undecodable byte within the first five", {0x50, 0x0F, 0x38, 0x00, 0xC1, 0xC3}},
        {"returns before five bytes", {0x31, 0xC0, 0xC3, 0xB8, 7, 0, 0, 0, 0xC3}},
        {"short jump before five bytes", {0xEB, 0x10, 0x90, 0x90, 0x90, 0x90}},
        {"indirect jump before five bytes", {0xFF, 0xE0, 0x90, 0x90, 0x90, 0x90}},
        {"16-bit relative call", {0x66, 0xE8, 0x10, 0x00, 0x90, 0x90}},
        {"code ends too soon", {0x90, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case either ends before five bytes are covered or meets an instruction the builder
        // will not move.
        EXPECT_FALSE(BuildTrampoline(c.code, kRoutine, kTrampoline));
    }
}

TEST(BuildTrampolineTest, AcceptsARoutineThatEndsExactlyAfterTheJump) {
    // xor eax,eax; inc eax; inc eax; ret: five bytes with the return last.
    const std::vector<uint8_t> code = {0x31, 0xC0, 0x40, 0x40, 0xC3};
    const auto built = BuildTrampoline(code, kRoutine, kTrampoline);
    ASSERT_TRUE(built);
    // The ret at offset 4 ends exactly at five bytes, so no byte past the routine is needed.
    EXPECT_EQ(built->CopiedCount, 5u);
}

}  // namespace
}  // namespace crashreport
