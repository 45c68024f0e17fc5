/*
 * Tests the instruction-length decoder used when patching code. DecodeInstruction fills a
 * TDecodedInstruction with the length, the prefix count and whether an operand-size prefix was
 * seen. For undefined, foreign-encoded or truncated bytes it returns false with Length set to 1.
 * InstructionOpcode returns the opcode byte after the prefixes and tells whether it came from the
 * 0F map. GetProcedureCodeSize walks decoded instructions and stops at the first return.
 */
#include "crashreport/machinecode/EHookDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace crashreport {
namespace {

// The cases cover each way operand bytes follow an opcode: ModRM with or without SIB, 8- and
// 32-bit displacements, 16-bit addressing under 67, immediates sized by opcode or by a 66 prefix,
// far pointers, and groups whose immediate depends on the reg field. For example, 66 81 38 01 02
// is 1+1+1+2 = 5 bytes, because 66 shrinks the immediate to 2. F6 /0 (test) carries an imm8, while
// F6 /2 (not) has none. 0F 20 05 stays 3 bytes, because control-register moves treat the ModRM
// byte as a register operand whatever its mod field holds.
TEST(DecodeInstructionTest, GivesTheLengthOfEachInstructionForm) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t length;
    } cases[] = {
        {"mov ax,imm16", {0x66, 0xB8, 0x34, 0x12}, 4},
        {"mov eax,[esp+8]", {0x8B, 0x44, 0x24, 0x08}, 4},
        {"jz rel32", {0x0F, 0x84, 1, 2, 3, 4}, 6},
        {"jmp rel32", {0xE9, 1, 2, 3, 4}, 5},
        {"mov eax,[ebp+8]", {0x8B, 0x45, 0x08}, 3},
        {"mov eax,[eax]", {0x8B, 0x00}, 2},
        {"mov eax,[disp32]", {0x8B, 0x05, 1, 2, 3, 4}, 6},
        {"mov eax,[eax+disp32]", {0x8B, 0x80, 1, 2, 3, 4}, 6},
        {"mov eax,[index*4+disp32]", {0x8B, 0x04, 0x85, 1, 2, 3, 4}, 7},
        {"mov eax,[esp+disp32]", {0x8B, 0x84, 0x24, 1, 2, 3, 4}, 7},
        {"mov eax,ecx", {0x8B, 0xC1}, 2},
        {"mov eax,[moffs32]", {0xA1, 1, 2, 3, 4}, 5},
        {"mov eax,[moffs16]", {0x67, 0xA1, 1, 2}, 4},
        {"mov [moffs16],al", {0x67, 0xA2, 1, 2}, 4},
        {"mov eax,[bp+disp8]", {0x67, 0x8B, 0x46, 0x08}, 4},
        {"mov eax,[disp16]", {0x67, 0x8B, 0x06, 0x34, 0x12}, 5},
        {"mov eax,[bp+disp16]", {0x67, 0x8B, 0x86, 0x34, 0x12}, 5},
        {"imul eax,eax,imm32", {0x69, 0xC0, 1, 2, 3, 4}, 6},
        {"imul ax,ax,imm16", {0x66, 0x69, 0xC0, 1, 2}, 5},
        {"imul eax,eax,imm8", {0x6B, 0xC0, 1}, 3},
        {"cmp byte [eax],imm8", {0x80, 0x38, 1}, 3},
        {"cmp dword [eax],imm32", {0x81, 0x38, 1, 2, 3, 4}, 6},
        {"cmp word [eax],imm16", {0x66, 0x81, 0x38, 1, 2}, 5},
        {"mov dword [ebp-4],imm32", {0xC7, 0x45, 0xFC, 1, 2, 3, 4}, 7},
        {"mov byte [eax],imm8", {0xC6, 0x00, 1}, 3},
        {"test cl,imm8", {0xF6, 0xC1, 1}, 3},
        {"not cl", {0xF6, 0xD1}, 2},
        {"test ecx,imm32", {0xF7, 0xC1, 1, 2, 3, 4}, 6},
        {"test cx,imm16", {0x66, 0xF7, 0xC1, 1, 2}, 5},
        {"neg eax", {0xF7, 0xD8}, 2},
        {"shl eax,imm8", {0xC1, 0xE0, 4}, 3},
        {"ret imm16", {0xC2, 0x08, 0x00}, 3},
        {"enter imm16,imm8", {0xC8, 0x10, 0x00, 0x00}, 4},
        {"call ptr16:32", {0x9A, 1, 2, 3, 4, 5, 6}, 7},
        {"call ptr16:16", {0x66, 0x9A, 1, 2, 3, 4}, 6},
        {"jmp ptr16:32", {0xEA, 1, 2, 3, 4, 5, 6}, 7},
        {"push imm32", {0x68, 1, 2, 3, 4}, 5},
        {"push imm8", {0x6A, 1}, 2},
        {"jz rel8", {0x74, 0x05}, 2},
        {"bt eax,imm8", {0x0F, 0xBA, 0xE0, 3}, 4},
        {"shld edx,eax,imm8", {0x0F, 0xA4, 0xC2, 4}, 4},
        {"mov eax,cr0 (mod ignored)", {0x0F, 0x20, 0x05}, 3},
        {"nop dword [eax+eax+0]", {0x0F, 0x1F, 0x44, 0x00, 0x00}, 5},
        {"nop word [eax+eax+0]", {0x66, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 9},
        {"rep movsd", {0xF3, 0xA5}, 2},
        {"lock cmpxchg [edx],ecx", {0xF0, 0x0F, 0xB1, 0x0A}, 4},
        {"mov eax,fs:[moffs32]", {0x64, 0xA1, 0x18, 0, 0, 0}, 6},
        {"cs: jz rel8", {0x2E, 0x74, 0x05}, 3},
        {"fnstcw [ebp-4]", {0xD9, 0x7D, 0xFC}, 3},
        {"fstp qword [esp+8]", {0xDD, 0x5C, 0x24, 0x08}, 4},
        {"pshufw mm0,mm1,imm8", {0x0F, 0x70, 0xC1, 0x1B}, 4},
        {"ud2", {0x0F, 0x0B}, 2},
        {"les eax,[esi]", {0xC4, 0x06}, 2},
        {"pop eax (8F /0)", {0x8F, 0xC0}, 2},
        {"cpuid", {0x0F, 0xA2}, 2},
        {"bswap eax", {0x0F, 0xC8}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodedInstruction info;
        // A case that fails to decode ends the test here, since its Length would mean nothing.
        ASSERT_TRUE(DecodeInstruction(c.code, info));
        EXPECT_EQ(info.Length, c.length);
    }
}

// Three-byte maps, 3DNow!, VEX, EVEX and XOP are refused rather than measured. C4 and 8F are told
// apart from les and pop by their second byte. C4 with mod 11 is VEX, while C4 06 decodes as les.
// 8F with a nonzero reg field is XOP, while 8F C0 decodes as pop.
TEST(DecodeInstructionTest, RefusesUndefinedForeignAndTruncatedCode) {
    // Sixteen bytes in all, one over the 15-byte limit.
    std::vector<uint8_t> fifteenPrefixes(15, 0x66);
    fifteenPrefixes.push_back(0x90);
    const struct {
        const char* name;
        std::vector<uint8_t> code;
    } cases[] = {
        {"undefined D6", {0xD6, 0x90}},
        {"three-byte map 0F 38", {0x0F, 0x38, 0x00, 0xC1}},
        {"three-byte map 0F 3A", {0x0F, 0x3A, 0x0F, 0xC1, 0x08}},
        {"3DNow! 0F 0F", {0x0F, 0x0F, 0xC1, 0x9E}},
        {"VEX C4 with a register operand", {0xC4, 0xE2, 0x79, 0x00, 0xC1}},
        {"VEX C5", {0xC5, 0xF9, 0xEF, 0xC0}},
        {"EVEX 62", {0x62, 0xF1, 0x7D, 0x48, 0xEF, 0xC0}},
        {"XOP 8F", {0x8F, 0xE8, 0x78, 0xC0, 0xC1, 0x00}},
        {"call cut short", {0xE8, 0x01, 0x02}},
        {"ModRM missing", {0x8B}},
        {"SIB missing", {0x8B, 0x04}},
        {"prefix alone", {0x66}},
        {"escape alone", {0x0F}},
        {"nothing", {}},
        {"longer than 15 bytes", fifteenPrefixes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodedInstruction info;
        EXPECT_FALSE(DecodeInstruction(c.code, info));
        // Even when decoding fails, Length is 1, so a caller can step past one byte.
        EXPECT_EQ(info.Length, 1);
    }
}

// 66 and 2E are two prefixes, so the opcode starts at index 2: 0F 1F, reported as 1F with twoByte
// set. ModRM 84 brings a SIB byte and a 32-bit displacement, so the length is 2+2+1+1+4 = 10.
TEST(DecodeInstructionTest, ReportsPrefixesAndTheOpcodeAfterThem) {
    const std::vector<uint8_t> code = {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0, 0, 0, 0, 0};
    TDecodedInstruction info;
    ASSERT_TRUE(DecodeInstruction(code, info));
    EXPECT_EQ(info.Length, 10);
    EXPECT_EQ(info.PrefixCount, 2);
    EXPECT_TRUE(info.OperandSizePrefix);
    // Set by InstructionOpcode.
    bool twoByte;
    EXPECT_EQ(InstructionOpcode(code, info, twoByte), 0x1F);
    EXPECT_TRUE(twoByte);
}

// The size runs to the end of the first instruction decoded as a return. C3 bytes inside an
// immediate do not count, and leave (C9) does not end the scan. The frame case is 1+2+7+1+1 = 12.
// The immediate case is mov eax (5) plus C3 = 6. Empty input gives 0, and input with no return
// gives 1.
TEST(GetProcedureCodeSizeTest, EndsAfterTheFirstReturn) {
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t size;
    } cases[] = {
        {"empty", {}, 0},
        // mov with an immediate (C7) and leave (C9) do not end a routine.
        {"frame, local, leave, ret",
         {0x55, 0x89, 0xE5, 0xC7, 0x45, 0xFC, 0, 0, 0, 0, 0xC9, 0xC3, 0x90, 0x90}, 12},
        {"ret imm16", {0x31, 0xC0, 0xC2, 0x04, 0x00, 0x90}, 5},
        {"far return", {0x90, 0xCB}, 2},
        {"return byte inside an immediate", {0xB8, 0xC3, 0xC3, 0xC3, 0xC3, 0xC3}, 6},
        {"undecodable byte counts one", {0xD6, 0xC3}, 2},
        {"no return", {0x90, 0x90, 0x90}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetProcedureCodeSize(c.code), c.size);
    }
}

}  // namespace
}  // namespace crashreport
