#include "crashreport/machinecode/EDisAsm.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

namespace crashreport {
namespace {

// The address the code is taken to sit at. Relative branch targets are computed from it.
constexpr uint32_t kAddress = 0x00401000;

// Each case is one whole instruction, so the returned size must equal its byte count. Branch
// targets are the next instruction's address plus the displacement. E8 FB 0F 00 00 is 5 bytes, so
// $00401005 + $00000FFB = $00402000. 74 FE is 2 bytes, so $00401002 - 2 = $00401000, itself. The
// DB cases show opcodes written as data bytes, with the instruction they would be as a comment.
TEST(TDisAsmTest, WritesEachOperandFormAsTheTemplatesSay) {
    const struct {
        std::vector<uint8_t> code;
        const char* text;
    } cases[] = {
        // Registers of each size; the mnemonic padded to 8 characters.
        {{0x01, 0xC8}, "add     eax,ecx"},
        {{0x00, 0xC8}, "add     al,cl"},
        {{0x66, 0xB8, 0x34, 0x12}, "mov     ax,$1234"},
        {{0x50}, "push    eax"},
        {{0x66, 0x50}, "push    ax"},
        {{0x8C, 0xD8}, "mov     ax,ds"},
        {{0x0F, 0xB6, 0xC0}, "movzx   eax,al"},
        // Memory operands with 32-bit addressing.
        {{0x8B, 0x45, 0x08}, "mov     eax,[ebp+$08]"},
        {{0x8B, 0x45, 0xF8}, "mov     eax,[ebp-$08]"},
        {{0x8B, 0x44, 0x24, 0x08}, "mov     eax,[esp+$08]"},
        {{0x8B, 0x00}, "mov     eax,[eax]"},
        {{0x8B, 0x05, 0x00, 0x10, 0x40, 0x00}, "mov     eax,[$00401000]"},
        {{0x8B, 0x04, 0x85, 0x00, 0x10, 0x40, 0x00}, "mov     eax,[eax*4+$00401000]"},
        {{0x8B, 0x84, 0x8E, 0x00, 0x01, 0x00, 0x00}, "mov     eax,[esi+ecx*4+$00000100]"},
        {{0x8B, 0x80, 0xF0, 0xFF, 0xFF, 0xFF}, "mov     eax,[eax-$00000010]"},
        {{0x8B, 0x14, 0x18}, "mov     edx,[eax+ebx]"},
        {{0x8D, 0x45, 0xF0}, "lea     eax,[ebp-$10]"},
        {{0x0F, 0xBE, 0x45, 0x08}, "movsx   eax,byte ptr [ebp+$08]"},
        // 16-bit addressing.
        {{0x67, 0x8B, 0x46, 0x08}, "mov     eax,[bp+$08]"},
        {{0x67, 0x8B, 0x00}, "mov     eax,[bx+si]"},
        {{0x67, 0x8B, 0x06, 0x34, 0x12}, "mov     eax,[$1234]"},
        {{0x67, 0x8B, 0x87, 0xFE, 0xFF}, "mov     eax,[bx-$0002]"},
        // Segment overrides, memory offsets, far pointers.
        {{0x64, 0xA1, 0x18, 0x00, 0x00, 0x00}, "mov     eax,fs:[$00000018]"},
        {{0x64, 0x8B, 0x00}, "mov     eax,fs:[eax]"},
        {{0x67, 0xA1, 0x34, 0x12}, "mov     eax,[$1234]"},
        {{0xA0, 0x78, 0x56, 0x34, 0x12}, "mov     al,[$12345678]"},
        {{0xEA, 0x78, 0x56, 0x34, 0x12, 0x34, 0x12}, "jmp     $1234:$12345678"},
        // Immediates and sized memory operands.
        {{0xC7, 0x45, 0xFC, 0x01, 0x00, 0x00, 0x00}, "mov     dword ptr [ebp-$04],$00000001"},
        {{0xC6, 0x00, 0x01}, "mov     byte ptr [eax],$01"},
        {{0x66, 0xC7, 0x00, 0x34, 0x12}, "mov     word ptr [eax],$1234"},
        {{0x83, 0xC4, 0x08}, "add     esp,$08"},
        {{0x83, 0x7D, 0x08, 0x00}, "cmp     dword ptr [ebp+$08],$00"},
        {{0x6B, 0xC0, 0x0A}, "imul    eax,eax,$0A"},
        {{0x68, 0x00, 0x20, 0x40, 0x00}, "push    $00402000"},
        {{0x6A, 0xFF}, "push    $FF"},
        {{0xC2, 0x08, 0x00}, "ret     $0008"},
        {{0xC8, 0x10, 0x00, 0x01}, "enter   $0010,$01"},
        {{0xFE, 0x00}, "inc     byte ptr [eax]"},
        {{0xFF, 0x00}, "inc     dword ptr [eax]"},
        {{0xC1, 0xE0, 0x04}, "shl     eax,$04"},
        {{0xD1, 0xE0}, "shl     eax,1"},
        {{0xD3, 0xE0}, "shl     eax,cl"},
        {{0xF7, 0xD8}, "neg     eax"},
        {{0xF6, 0xC1, 0x01}, "test    cl,$01"},
        {{0x0F, 0xBA, 0xE0, 0x03}, "bt      eax,$03"},
        {{0x0F, 0xA4, 0xC2, 0x04}, "shld    edx,eax,$04"},
        {{0x0F, 0x1F, 0x44, 0x00, 0x00}, "nop     dword ptr [eax+eax+$00]"},
        // Branches: targets from the address of the next instruction.
        {{0xE8, 0xFB, 0x0F, 0x00, 0x00}, "call    $00402000"},
        {{0x74, 0xFE}, "jz      $00401000"},
        {{0x0F, 0x84, 0x00, 0x01, 0x00, 0x00}, "jz      $00401106"},
        {{0xE3, 0x02}, "jecxz   $00401004"},
        {{0xFF, 0x15, 0x00, 0x20, 0x40, 0x00}, "call    dword ptr [$00402000]"},
        {{0xFF, 0xD0}, "call    eax"},
        {{0xFF, 0x24, 0x85, 0x00, 0x20, 0x40, 0x00}, "jmp     dword ptr [eax*4+$00402000]"},
        {{0x2E, 0x74, 0x05}, "jz      $00401008"},
        // Prefixes and sizes of string instructions.
        {{0xF3, 0xA5}, "rep movsd"},
        {{0xF3, 0xA4}, "rep movsb"},
        {{0x66, 0xA5}, "movsw"},
        {{0xF0, 0x0F, 0xB1, 0x0A}, "lock cmpxchg [edx],ecx"},
        {{0x99}, "cdq"},
        {{0x66, 0x99}, "cwd"},
        {{0x98}, "cwde"},
        {{0x66, 0x98}, "cbw"},
        {{0x60}, "pushad"},
        {{0xC3}, "ret"},
        // System and MMX registers.
        {{0x0F, 0x20, 0xC0}, "mov     eax,C0"},
        {{0x0F, 0x23, 0xF8}, "mov     D7,eax"},
        {{0x0F, 0x6F, 0xC1}, "movq    MM0,MM1"},
        {{0x0F, 0x6E, 0xC0}, "movd    MM0,eax"},
        {{0x0F, 0x72, 0xD0, 0x02}, "psrld   MM0,$02"},
        {{0x0F, 0xC8}, "bswap   eax"},
        // x87.
        {{0xD9, 0x7D, 0xFC}, "fnstcw  word ptr [ebp-$04]"},
        {{0xDD, 0x45, 0x08}, "fld     qword ptr [ebp+$08]"},
        {{0xDB, 0x6D, 0x08}, "fld     tbyte ptr [ebp+$08]"},
        {{0xD8, 0x4D, 0x08}, "fmul    dword ptr [ebp+$08]"},
        {{0xD8, 0xC1}, "fadd    st,st(1)"},
        {{0xDE, 0xF9}, "fdivp   st(1),st"},
        {{0xD9, 0xC9}, "fxch    st(1)"},
        {{0xD9, 0xE8}, "fld1"},
        {{0xDF, 0xE0}, "fnstsw  ax"},
        {{0x9B}, "wait"},
        // Entries shown as data declarations.
        {{0x0F, 0x60, 0xC1}, "DB      $0F, $60, $C1  //punpcklbw MM0,MM1"},
        {{0xC4, 0x06}, "DB      $C4, $06  //les     eax,[esi]"},
    };
    // One TDisAsm is reused for every case, so no case's text may depend on what was decoded
    // before it.
    TDisAsm disasm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t size = 0;
        // The vector overload takes the code's address separately. size is an out parameter that
        // receives the instruction length.
        EXPECT_EQ(disasm.Disassemble(c.code, kAddress, size), c.text);
        EXPECT_EQ(size, c.code.size());
    }
}

TEST(TDisAsmTest, UnknownOpcodesStillAdvanceByTheInstructionsLength) {
    // Fifteen 66 prefixes and a NOP make 16 bytes, one past the 15-byte x86 instruction limit, so
    // the advance is capped at 15.
    std::vector<uint8_t> prefixes(15, 0x66);
    prefixes.push_back(0x90);
    const struct {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t size;
    } cases[] = {
        {"undefined byte", {0xD6, 0x90}, 1},
        {"undefined group entry", {0xFF, 0xF8, 0x90}, 2},
        {"SSE, lengths from the decoder", {0x0F, 0x10, 0x44, 0x24, 0x08}, 5},
        {"memory-only operand given a register", {0x8D, 0xC0}, 2},
        {"three-byte map", {0x0F, 0x38, 0x00, 0xC1}, 2},
        {"cut short", {0xE8, 0x00, 0x01}, 3},
        {"no bytes", {}, 1},
        {"more than 15 bytes", prefixes, 15},
    };
    TDisAsm disasm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 0;
        EXPECT_EQ(disasm.Disassemble(c.code, kAddress, size), "???");
        EXPECT_EQ(size, c.size);
    }
}

// OnValue gets each 32-bit value with the address of its bytes, its size and the line written so
// far. The operand it may extend is the value's own text.
TEST(TDisAsmTest, PassesEach32BitValueThroughTheCallback) {
    struct Seen {
        uint32_t codeAddress, value, size;
        std::string line;
    };
    std::vector<Seen> seen;
    TDisAsm disasm;
    // Appending to operand shows where the callback's text lands: right after the value, even
    // inside brackets.
    disasm.OnValue = [&](const TDisAsmValue& v, std::string_view line, std::string& operand) {
        seen.push_back({v.CodeAddress, v.Value, v.Size, std::string(line)});
        operand += " (named)";
    };
    // In C7 05 the address sits at byte 2 and the immediate at byte 6. The second call's line
    // already holds the first rewritten operand, so the calls follow operand order. An 8-bit
    // immediate (6A 10) gives no call. Neither does a negative displacement written as -$00000010.
    const struct {
        std::vector<uint8_t> code;
        const char* text;
        std::vector<Seen> values;
    } cases[] = {
        {{0xE8, 0xFB, 0x0F, 0x00, 0x00}, "call    $00402000 (named)", {{kAddress + 1, 0x402000, 4, "call    "}}},
        {{0x68, 0x00, 0x20, 0x40, 0x00}, "push    $00402000 (named)", {{kAddress + 1, 0x402000, 4, "push    "}}},
        {{0xC7, 0x05, 0x00, 0x20, 0x40, 0x00, 0x01, 0x00, 0x00, 0x00},
         "mov     dword ptr [$00402000 (named)],$00000001 (named)",
         {{kAddress + 2, 0x402000, 4, "mov     "}, {kAddress + 6, 1, 4, "mov     dword ptr [$00402000 (named)],"}}},
        {{0x6A, 0x10}, "push    $10", {}},
        {{0x8B, 0x80, 0xF0, 0xFF, 0xFF, 0xFF}, "mov     eax,[eax-$00000010]", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        seen.clear();
        uint32_t size = 0;
        EXPECT_EQ(disasm.Disassemble(c.code, kAddress, size), c.text);
        // On a count mismatch this ASSERT ends the whole test, so the loop below never indexes
        // past either vector.
        ASSERT_EQ(seen.size(), c.values.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].codeAddress, c.values[i].codeAddress);
            EXPECT_EQ(seen[i].value, c.values[i].value);
            EXPECT_EQ(seen[i].size, c.values[i].size);
            EXPECT_EQ(seen[i].line, c.values[i].line);
        }
    }
}

// Only the first of two reserved pages is committed, so readable code ends right where an
// unreadable page begins.
TEST(TDisAsmTest, ReadsOnlyReadableMemory) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const uint32_t page = info.dwPageSize;
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(VirtualAlloc(base, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    TDisAsm disasm;
    uint32_t size = 0;

    // At an unreadable address nothing is read, and the size still advances by one byte.
    EXPECT_EQ(disasm.Disassemble(base + page, size), "???");
    EXPECT_EQ(size, 1u);
    // A call whose displacement runs into the unreadable page.
    const uint8_t call[] = {0xE8, 0x00, 0x01};
    std::memcpy(base + page - 3, call, 3);
    EXPECT_EQ(disasm.Disassemble(base + page - 3, size), "???");
    // Only a size of at least one is required. Three bytes of the call are readable before the
    // fault.
    EXPECT_GE(size, 1u);
    // A whole instruction just before it.
    const uint8_t move[] = {0x8B, 0x45, 0x08};
    std::memcpy(base + page - 3, move, 3);
    // An instruction that ends exactly at the page boundary decodes normally, even though the
    // bytes after it cannot be read.
    EXPECT_EQ(disasm.Disassemble(base + page - 3, size), "mov     eax,[ebp+$08]");
    EXPECT_EQ(size, 3u);
    VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace
}  // namespace crashreport
