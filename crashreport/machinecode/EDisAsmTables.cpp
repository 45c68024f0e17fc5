/*
 * Holds the string templates that drive the disassembler, each table indexed by a byte or a field
 * of the instruction being decoded. A template is a mnemonic, then a blank and the operands. "#"
 * plus a letter and a size letter is an operand. "@" codes either send decoding on to another
 * table (c for an escape, g for a group, p and s for prefixes) or are printed by Render (e, o, m,
 * v). A leading "%c" turns the line into a byte declaration, and "" marks an unknown opcode.
 * Compile-time checks make sure no entry is left null.
 */
#include "crashreport/machinecode/EDisAsmTables.h"

namespace crashreport::disasm {

// The six forms at x0..x5 of each arithmetic row: Eb,Gb; Ev,Gv; Gb,Eb; Gv,Ev; al,Ib; eax,Iv. With
// the two push/pop or prefix entries that follow, each call fills half a row of 16.
#define ALU(m) m " #Eb,#Gb", m " #Ev,#Gv", m " #Gb,#Eb", m " #Gv,#Ev", m " al,#Ib", m " @eax,#Iv"
// One entry per register in encoding order, eax to edi; "@e" drops the "e" under a 66 prefix.
#define REGS(m) m " @eax", m " @ecx", m " @edx", m " @ebx", m " @esp", m " @ebp", m " @esi", m " @edi"
// The 16 condition codes in encoding order, with `s` appended as the operands. They are shared by
// jcc (70 and 0F 80), cmovcc (0F 40) and setcc (0F 90).
#define CONDITIONS(m, s)                                                                        \
    m "o" s, m "no" s, m "b" s, m "nb" s, m "z" s, m "nz" s, m "be" s, m "nbe" s, m "s" s,      \
        m "ns" s, m "p" s, m "np" s, m "l" s, m "nl" s, m "le" s, m "nle" s
#define NONE8 "", "", "", "", "", "", "", ""
#define NONE16 NONE8, NONE8

// Indexed by the first opcode byte. "@c2" at 0F escapes to kTwoByteMap. "@p" and "@s" entries are
// prefixes after which the next byte is looked up here again. "@g" entries are groups chosen by
// the ModRM reg field, and "@ca" to "@ch" at D8..DF are the x87 escapes. 80 and 82 share group a.
constexpr TemplateMap kOneByteMap = {
    // 00
    ALU("add"), "push es", "pop es", ALU("or"), "push cs", "@c2",
    // 10
    ALU("adc"), "push ss", "pop ss", ALU("sbb"), "push ds", "pop ds",
    // 20
    ALU("and"), "@pe", "daa", ALU("sub"), "@pc", "das",
    // 30
    ALU("xor"), "@ps", "aaa", ALU("cmp"), "@pd", "aas",
    // 40, 50
    REGS("inc"), REGS("dec"), REGS("push"), REGS("pop"),
    // 60
    "@vpushad/pusha", "@vpopad/popa", "bound #Gv,#Ma", "arpl #Ew,#Gw", "@pf", "@pg", "@so", "@sa",
    "push #Iv", "imul #Gv,#Ev,#Iv", "push #Ib", "imul #Gv,#Ev,#Ib", "insb", "ins@o4", "outsb", "outs@o4",
    // 70
    CONDITIONS("j", " #Jbj"),
    // 80
    "@ga", "@gb", "@ga", "@gc", "test #Eb,#Gb", "test #Ev,#Gv", "xchg #Eb,#Gb", "xchg #Ev,#Gv",
    "mov #Eb,#Gb", "mov #Ev,#Gv", "mov #Gb,#Eb", "mov #Gv,#Ev", "mov #Ew,#Sw", "lea #Gv,#Mv", "mov #Sw,#Ew", "@gd",
    // 90
    "nop", "xchg @eax,@ecx", "xchg @eax,@edx", "xchg @eax,@ebx", "xchg @eax,@esp", "xchg @eax,@ebp",
    "xchg @eax,@esi", "xchg @eax,@edi", "@vcwde/cbw", "@vcdq/cwd", "call #Ap", "wait", "@vpushfd/pushf",
    "@vpopfd/popf", "sahf", "lahf",
    // A0
    "mov al,#Ob", "mov @eax,#Ov", "mov #Ob,al", "mov #Ov,@eax", "movsb", "movs@o4", "cmpsb", "cmps@o4",
    "test al,#Ib", "test @eax,#Iv", "stosb", "stos@o4", "lodsb", "lods@o4", "scasb", "scas@o4",
    // B0
    "mov al,#Ib", "mov cl,#Ib", "mov dl,#Ib", "mov bl,#Ib", "mov ah,#Ib", "mov ch,#Ib", "mov dh,#Ib",
    "mov bh,#Ib", "mov @eax,#Iv", "mov @ecx,#Iv", "mov @edx,#Iv", "mov @ebx,#Iv", "mov @esp,#Iv",
    "mov @ebp,#Iv", "mov @esi,#Iv", "mov @edi,#Iv",
    // C0
    "@ge", "@gf", "ret #Iw", "ret", "%cles #Gv,#Mp", "%clds #Gv,#Mp", "@gg", "@gh",
    "enter #Iw,#Ib", "leave", "retf #Iw", "retf", "int 3", "int #Ib", "into", "@viretd/iret",
    // D0
    "@gi", "@gj", "@gk", "@gl", "aam #Ib", "aad #Ib", "", "xlat", "@ca", "@cb", "@cc", "@cd", "@ce", "@cf",
    "@cg", "@ch",
    // E0
    "loopne #Jbj", "loope #Jbj", "loop #Jbj", "jecxz #Jbj", "in al,#Ib", "in @eax,#Ib", "out #Ib,al",
    "out #Ib,@eax", "call #Jvc", "jmp #Jvj", "jmp #Ap", "jmp #Jbj", "in al,dx", "in @eax,dx", "out dx,al",
    "out dx,@eax",
    // F0
    "@pl", "int1", "@pn", "@pr", "hlt", "cmc", "@gm", "@gn", "clc", "stc", "cli", "sti", "cld", "std", "@go", "@gp",
};

// Pq,Qq: an MMX register from reg, and an MMX register or memory from rm. A mnemonic passed with
// "%c" in front keeps that code first in the template, so those opcodes print as DB lines.
#define MMX(m) m " #Pq,#Qq"

// Indexed by the byte after 0F. Entries 0F 19..1F decode as "nop" with a size word, so 0F 1F 40 00
// gives "nop     dword ptr [eax+$00]". "movzx" and "movsx" mark the source size the same way.
constexpr TemplateMap kTwoByteMap = {
    // 00
    "@gq", "@gr", "lar #Gv,#Ew", "lsl #Gv,#Ew", "", "syscall", "clts", "sysret", "invd", "wbinvd", "", "ud2",
    "", "prefetch #Mb", "femms", "",
    // 10
    NONE8, "@gs", "nop @m#Ev", "nop @m#Ev", "nop @m#Ev", "nop @m#Ev", "nop @m#Ev", "nop @m#Ev", "nop @m#Ev",
    // 20
    "mov #Rd,#Cd", "mov #Rd,#Dd", "mov #Cd,#Rd", "mov #Dd,#Rd", "", "", "", "", NONE8,
    // 30
    "wrmsr", "rdtsc", "rdmsr", "rdpmc", "sysenter", "sysexit", "", "getsec", NONE8,
    // 40
    CONDITIONS("cmov", " #Gv,#Ev"),
    // 50
    NONE16,
    // 60
    "%cpunpcklbw #Pq,#Qd", "%cpunpcklwd #Pq,#Qd", "%cpunpckldq #Pq,#Qd", MMX("packsswb"), MMX("%cpcmpgtb"),
    MMX("%cpcmpgtw"), MMX("%cpcmpgtd"), MMX("packuswb"), MMX("%cpunpckhbw"), MMX("%cpunpckhwd"),
    MMX("%cpunpckhdq"), MMX("packssdw"), "", "", "movd #Pd,#Ed", "movq #Pq,#Qq",
    // 70
    "pshufw #Pq,#Qq,#Ib", "@gt", "@gu", "@gv", MMX("%cpcmpeqb"), MMX("%cpcmpeqw"), MMX("%cpcmpeqd"), "emms",
    "", "", "", "", "", "", "movd #Ed,#Pd", "movq #Qq,#Pq",
    // 80
    CONDITIONS("j", " #Jvj"),
    // 90
    CONDITIONS("set", " #Eb"),
    // A0
    "push fs", "pop fs", "cpuid", "bt #Ev,#Gv", "shld #Ev,#Gv,#Ib", "shld #Ev,#Gv,cl", "", "", "push gs",
    "pop gs", "rsm", "bts #Ev,#Gv", "shrd #Ev,#Gv,#Ib", "shrd #Ev,#Gv,cl", "@gw", "imul #Gv,#Ev",
    // B0
    "cmpxchg #Eb,#Gb", "cmpxchg #Ev,#Gv", "lss #Gv,#Mp", "btr #Ev,#Gv", "lfs #Gv,#Mp", "lgs #Gv,#Mp",
    "movzx #Gv,@m#Eb", "movzx #Gv,@m#Ew", "", "ud1 #Gv,#Ev", "@gx", "btc #Ev,#Gv", "bsf #Gv,#Ev", "bsr #Gv,#Ev",
    "movsx #Gv,@m#Eb", "movsx #Gv,@m#Ew",
    // C0
    "xadd #Eb,#Gb", "xadd #Ev,#Gv", "", "", "", "", "", "@gy", "bswap eax", "bswap ecx", "bswap edx",
    "bswap ebx", "bswap esp", "bswap ebp", "bswap esi", "bswap edi",
    // D0
    "", MMX("psrlw"), MMX("psrld"), MMX("psrlq"), "", MMX("pmullw"), "", "", MMX("psubusb"), MMX("psubusw"), "",
    MMX("pand"), MMX("paddusb"), MMX("paddusw"), "", MMX("pandn"),
    // E0
    "", MMX("psraw"), MMX("psrad"), "", "", MMX("pmulhw"), "", "", MMX("psubsb"), MMX("psubsw"), "", MMX("por"),
    MMX("paddsb"), MMX("paddsw"), "", MMX("pxor"),
    // F0
    "", MMX("psllw"), MMX("pslld"), MMX("psllq"), "", MMX("pmaddwd"), "", "", MMX("psubb"), MMX("psubw"),
    MMX("psubd"), "", MMX("paddb"), MMX("paddw"), MMX("paddd"), "",
};

// The reg field picks add, or, adc, sbb, and, sub, xor or cmp, in encoding order.
#define GROUP1(operands)                                                                          \
    GroupTable {                                                                                  \
        "add " operands, "or " operands, "adc " operands, "sbb " operands, "and " operands,       \
            "sub " operands, "xor " operands, "cmp " operands                                     \
    }
// The reg field picks the rotate or shift in encoding order; the operands supply the count source,
// which is an immediate, 1 or cl.
#define GROUP2(operands)                                                                          \
    GroupTable {                                                                                  \
        "rol " operands, "ror " operands, "rcl " operands, "rcr " operands, "shl " operands,      \
            "shr " operands, "sal " operands, "sar " operands                                     \
    }
// For F6 and F7, reg 0 and 1 are test with an immediate; the other six take only the operand.
#define GROUP3(e, i)                                                                              \
    GroupTable {                                                                                  \
        "test " e "," i, "test " e "," i, "not " e, "neg " e, "mul " e, "imul " e, "div " e,      \
            "idiv " e                                                                             \
    }

// Indexed by the letter of "@ga" to "@gy" minus 'a', then by the ModRM reg field; a "" entry
// leaves that reg value unknown. Most memory forms carry "@m" because no register operand shows
// the size, so C6 00 05 gives "mov     byte ptr [eax],$05".
constexpr std::array<GroupTable, 25> kGroups = {
    GROUP1("@m#Eb,#Ib"),                                   // a: 80, 82
    GROUP1("@m#Ev,#Iv"),                                   // b: 81
    GROUP1("@m#Ev,#Ib"),                                   // c: 83
    GroupTable{"pop @m#Ev", "", "", "", "", "", "", ""},   // d: 8F
    GROUP2("@m#Eb,#Ib"),                                   // e: C0
    GROUP2("@m#Ev,#Ib"),                                   // f: C1
    GroupTable{"mov @m#Eb,#Ib", "", "", "", "", "", "", ""},  // g: C6
    GroupTable{"mov @m#Ev,#Iv", "", "", "", "", "", "", ""},  // h: C7
    GROUP2("@m#Eb,1"),                                     // i: D0
    GROUP2("@m#Ev,1"),                                     // j: D1
    GROUP2("@m#Eb,cl"),                                    // k: D2
    GROUP2("@m#Ev,cl"),                                    // l: D3
    GROUP3("@m#Eb", "#Ib"),                                // m: F6 (/1: alias of TEST)
    GROUP3("@m#Ev", "#Iv"),                                // n: F7
    GroupTable{"inc @m#Eb", "dec @m#Eb", "", "", "", "", "", ""},  // o: FE
    GroupTable{"inc @m#Ev", "dec @m#Ev", "call @m#Ev", "call far #Mp", "jmp @m#Ev", "jmp far #Mp",
               "push @m#Ev", ""},  // p: FF
    GroupTable{"sldt #Ew", "str #Ew", "lldt #Ew", "ltr #Ew", "verr #Ew", "verw #Ew", "", ""},  // q: 0F 00
    GroupTable{"sgdt #Ms", "sidt #Ms", "lgdt #Ms", "lidt #Ms", "smsw #Ew", "", "lmsw #Ew",
               "invlpg #Mb"},  // r: 0F 01
    GroupTable{"prefetchnta #Mb", "prefetcht0 #Mb", "prefetcht1 #Mb", "prefetcht2 #Mb", "nop @m#Ev",
               "nop @m#Ev", "nop @m#Ev", "nop @m#Ev"},  // s: 0F 18
    GroupTable{"", "", "psrlw #Qq,#Ib", "", "psraw #Qq,#Ib", "", "psllw #Qq,#Ib", ""},  // t: 0F 71
    GroupTable{"", "", "psrld #Qq,#Ib", "", "psrad #Qq,#Ib", "", "pslld #Qq,#Ib", ""},  // u: 0F 72
    GroupTable{"", "", "psrlq #Qq,#Ib", "", "", "", "psllq #Qq,#Ib", ""},              // v: 0F 73
    GroupTable{"fxsave #Mb", "fxrstor #Mb", "ldmxcsr @m#Md", "stmxcsr @m#Md", "xsave #Mb", "xrstor #Mb",
               "xsaveopt #Mb", "clflush #Mb"},  // w: 0F AE
    GroupTable{"", "", "", "", "bt @m#Ev,#Ib", "bts @m#Ev,#Ib", "btr @m#Ev,#Ib", "btc @m#Ev,#Ib"},  // x: 0F BA
    GroupTable{"", "cmpxchg8b @m#Mq", "", "", "", "", "rdrand #Rv", "rdseed #Rv"},  // y: 0F C7
};

// The x87 arithmetic forms in reg order, used for both the float and the double memory rows.
#define X87_ARITHMETIC(size)                                                                      \
    GroupTable {                                                                                  \
        "fadd " size, "fmul " size, "fcom " size, "fcomp " size, "fsub " size, "fsubr " size,     \
            "fdiv " size, "fdivr " size                                                           \
    }
// The integer forms of the same eight operations, for the dword and word memory rows.
#define X87_INTEGER(size)                                                                         \
    GroupTable {                                                                                  \
        "fiadd " size, "fimul " size, "ficom " size, "ficomp " size, "fisub " size,               \
            "fisubr " size, "fidiv " size, "fidivr " size                                         \
    }

// Indexed by the escape byte minus D8, then by the reg field, and used only when mod is not 3. The
// size letter after "#M" chooses the size word: D9 45 F8 prints "fld     dword ptr [ebp-$08]".
// Entries with "#Mb" and no "@m" print no size word.
constexpr std::array<GroupTable, 8> kX87Memory = {
    X87_ARITHMETIC("@m#Md"),
    GroupTable{"fld @m#Md", "", "fst @m#Md", "fstp @m#Md", "fldenv #Mb", "fldcw @m#Mw", "fnstenv #Mb",
               "fnstcw @m#Mw"},
    X87_INTEGER("@m#Md"),
    GroupTable{"fild @m#Md", "fisttp @m#Md", "fist @m#Md", "fistp @m#Md", "", "fld @m#Mt", "", "fstp @m#Mt"},
    X87_ARITHMETIC("@m#Mq"),
    GroupTable{"fld @m#Mq", "fisttp @m#Mq", "fst @m#Mq", "fstp @m#Mq", "frstor #Mb", "", "fnsave #Mb",
               "fnstsw @m#Mw"},
    X87_INTEGER("@m#Mw"),
    GroupTable{"fild @m#Mw", "fisttp @m#Mw", "fist @m#Mw", "fistp @m#Mw", "fbld @m#Mt", "fild @m#Mq",
               "fbstp @m#Mt", "fistp @m#Mq"},
};

// st(0) to st(7), taken from the ModRM rm field; one macro fills the eight entries of one reg
// value.
#define STI(m) m " st(0)", m " st(1)", m " st(2)", m " st(3)", m " st(4)", m " st(5)", m " st(6)", m " st(7)"
// Forms with st as the destination.
#define ST_STI(m)                                                                                 \
    m " st,st(0)", m " st,st(1)", m " st,st(2)", m " st,st(3)", m " st,st(4)", m " st,st(5)",     \
        m " st,st(6)", m " st,st(7)"
// Forms with st(i) as the destination, as used in the DC and DE rows.
#define STI_ST(m)                                                                                 \
    m " st(0),st", m " st(1),st", m " st(2),st", m " st(3),st", m " st(4),st", m " st(5),st",     \
        m " st(6),st", m " st(7),st"

// 64 entries per escape, indexed by ModRM & 3F, which is reg * 8 + rm, so each run of eight is one
// reg value. D9 E8 is index 0x28 and prints "fld1"; DF E0 is index 0x20 and prints "fnstsw ax".
constexpr std::array<std::array<const char*, 64>, 8> kX87Register = {{
    // D8
    {ST_STI("fadd"), ST_STI("fmul"), STI("fcom"), STI("fcomp"), ST_STI("fsub"), ST_STI("fsubr"),
     ST_STI("fdiv"), ST_STI("fdivr")},
    // D9
    {STI("fld"), STI("fxch"), "fnop", "", "", "", "", "", "", "", NONE8,
     "fchs", "fabs", "", "", "ftst", "fxam", "", "",
     "fld1", "fldl2t", "fldl2e", "fldpi", "fldlg2", "fldln2", "fldz", "",
     "f2xm1", "fyl2x", "fptan", "fpatan", "fxtract", "fprem1", "fdecstp", "fincstp",
     "fprem", "fyl2xp1", "fsqrt", "fsincos", "frndint", "fscale", "fsin", "fcos"},
    // DA
    {ST_STI("fcmovb"), ST_STI("fcmove"), ST_STI("fcmovbe"), ST_STI("fcmovu"), NONE8,
     "", "fucompp", "", "", "", "", "", "", NONE16},
    // DB
    {ST_STI("fcmovnb"), ST_STI("fcmovne"), ST_STI("fcmovnbe"), ST_STI("fcmovnu"),
     "", "", "fnclex", "fninit", "", "", "", "", ST_STI("fucomi"), ST_STI("fcomi"), NONE8},
    // DC
    {STI_ST("fadd"), STI_ST("fmul"), NONE16, STI_ST("fsubr"), STI_ST("fsub"), STI_ST("fdivr"),
     STI_ST("fdiv")},
    // DD
    {STI("ffree"), NONE8, STI("fst"), STI("fstp"), STI("fucom"), STI("fucomp"), NONE16},
    // DE
    {STI_ST("faddp"), STI_ST("fmulp"), NONE8, "", "fcompp", "", "", "", "", "", "",
     STI_ST("fsubrp"), STI_ST("fsubp"), STI_ST("fdivrp"), STI_ST("fdivp")},
    // DF
    {NONE16, NONE16, "fnstsw ax", "", "", "", "", "", "", "", ST_STI("fucomip"), ST_STI("fcomip"), NONE8},
}};

namespace {

// A table with fewer templates than entries leaves null pointers behind.
template <size_t N>
constexpr bool Complete(const std::array<const char*, N>& table) {
    // An aggregate initializer that lists fewer entries than its array leaves the rest null, and
    // FinalTemplate reads the first character of every entry it looks up. Checking here turns a
    // short row into a build error.
    for (const char* entry : table) {
        if (entry == nullptr) return false;
    }
    return true;
}

// Nested tables recurse down to rows of templates, so one call covers both the group tables and
// the 64-entry x87 rows.
template <typename T, size_t N>
constexpr bool Complete(const std::array<T, N>& tables) {
    for (const T& table : tables) {
        if (!Complete(table)) return false;
    }
    return true;
}

// Every table the decoder indexes is checked, so a miscounted row in any of them stops the build.
static_assert(Complete(kOneByteMap) && Complete(kTwoByteMap) && Complete(kGroups) &&
              Complete(kX87Memory) && Complete(kX87Register));

}  // namespace

}  // namespace crashreport::disasm
