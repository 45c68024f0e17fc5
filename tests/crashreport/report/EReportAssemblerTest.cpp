/*
 * Tests that BuildAssemblerText turns the x86 code around a fault address into a listing and a
 * header. Most tests write machine code into a CodePages block, so any read before the code lands
 * in an unreadable page. They pass a TSourceLookup, built by Lookup from FakeProcedure records or
 * from a real modules list, which gives procedure names and lines. The listing puts a
 * procedure/line header before each new line and marks the fault with "; <-- EXCEPTION". Each test
 * splits the text into CRLF lines and compares them with addresses printed by Hex8.
 */
#include "crashreport/report/EReportAssembler.h"

#include "crashreport/callstack/EModulesList.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// Two pages: the first cannot be read, code is written into the second.
struct CodePages {
    // Reserves and commits two read/write pages, then makes the first one no-access. Code placed
    // at the start of the second page therefore has unreadable memory right before it, and a
    // listing that reads backwards past it would fault. The second page is filled with one known
    // byte, so bytes after the written code are never left over from earlier use.
    CodePages() {
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base, kPage, PAGE_NOACCESS, &old);
        std::memset(base + kPage, 0xCC, kPage);
    }
    // MEM_RELEASE needs size 0 and the base returned by VirtualAlloc, and it frees both pages at
    // once.
    ~CodePages() { VirtualFree(base, 0, MEM_RELEASE); }
    // The first readable byte; the byte just before it lies in the no-access page.
    uint8_t* Code() const { return base + kPage; }
    static constexpr size_t kPage = 4096;
    uint8_t* base;
};

// Truncates a pointer to the 32-bit addresses that the listing and the lookup work with.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Eight upper-case hex digits, zero-padded, so 0x401000 gives "00401000"; the 12-byte buffer holds
// the digits and the terminator.
std::string Hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof(text), "%08X", value);
    return text;
}

// Keeps only CRLF-terminated lines: text after the last CRLF is dropped, and an empty text gives
// no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Debug information for a made-up procedure: one line per entry of
// `lineStarts` (offsets from `start`), the first being `firstLine`.
struct FakeProcedure {
    // The procedure covers addresses from start up to, but not including, start + size.
    uint32_t start, size;
    const char* unit;
    const char* className;
    const char* procedure;
    uint32_t firstLine;
    std::vector<uint32_t> lineStarts;
};

TSourceLookup Lookup(std::vector<FakeProcedure> procedures) {
    return [procedures](uint32_t address, TRavelinDebugInfo& info) {
        // Clears info first, so a miss or a later match carries no fields from an earlier call.
        info = {};
        for (const FakeProcedure& p : procedures) {
            if (address < p.start || address >= p.start + p.size) continue;
            info.Kind = TRavelinDebugKind::Line;
            info.UnitName = p.unit;
            info.ClassName = p.className;
            info.ProcedureName = p.procedure;
            // Moves the index forward while the next line still starts at or before the address.
            // With a single entry the index stays 0.
            size_t index = 0;
            while (index + 1 < p.lineStarts.size() && p.start + p.lineStarts[index + 1] <= address) ++index;
            info.Line = p.firstLine + static_cast<uint32_t>(index);
            // LineOffset is the index of the line within the procedure, not a byte offset; the
            // listing prints it as "Offset=".
            info.LineOffset = static_cast<uint32_t>(index);
            info.Address = address;
            return true;
        }
        return false;
    };
}

TEST(ReportAssemblerTest, FaultInTheFirstBytesOfReadableCode) {
    const CodePages pages;
    uint8_t* code = pages.Code();
    const uint8_t bytes[] = {
        0x55,              // push ebp
        0x89, 0xE5,        // mov ebp, esp
        0x8B, 0x45, 0x08,  // mov eax, [ebp+8]
        0x8B, 0x00,        // mov eax, [eax]   <- the fault
        0x5D,              // pop ebp
        0xC3,              // ret
    };
    std::memcpy(code, bytes, sizeof(bytes));
    const uint32_t start = Address(code);
    const TRavelinModuleOptions options("");
    // Only this one procedure is known, so every listed instruction gets one of its four lines.
    const TAssemblerListing listing = BuildAssemblerText(
        start + 6, Lookup({{start, 10, "Fault.cpp", "", "ReadIt", 20, {0, 3, 6, 8}}}), options);
    const std::vector<std::string> expected = {
        "; Fault.cpp.ReadIt (Line=20 - Offset=0)",
        "; -------------------------------------",
        Hex8(start) + "  push    ebp",
        Hex8(start + 1) + "  mov     ebp,esp",
        ";",
        "; Fault.cpp.ReadIt (Line=21 - Offset=1)",
        "; -------------------------------------",
        Hex8(start + 3) + "  mov     eax,[ebp+$08]",
        ";",
        "; Fault.cpp.ReadIt (Line=22 - Offset=2)",
        "; -------------------------------------",
        Hex8(start + 6) + "  mov     eax,[eax]      ; <-- EXCEPTION",
        ";",
        "; Fault.cpp.ReadIt (Line=23 - Offset=3)",
        "; -------------------------------------",
        Hex8(start + 8) + "  pop     ebp",
        Hex8(start + 9) + "  ret",
    };
    // The listing ends at the ret; the filler bytes after it add no lines.
    EXPECT_EQ(Lines(listing.Text), expected);
    // Comments start two blanks after the longest instruction.
    EXPECT_EQ(listing.Header, "Assembler Information:\r\n" + std::string(expected[11].size(), '-'));
}

// Twenty 5-byte instructions fill offsets 0 to 99, the faulting read sits at offset 100 and the
// return at 102.
TEST(ReportAssemblerTest, TenInstructionsBeforeTheFaultFromItsProcedureHeader) {
    const CodePages pages;
    uint8_t* code = pages.Code();
    // 20 x "mov eax, 0" (5 bytes each), the fault, a return: the 70-byte
    // window starts inside an instruction.
    for (int i = 0; i < 20; ++i) std::memcpy(code + 5 * i, "\xB8\x00\x00\x00\x00", 5);
    std::memcpy(code + 100, "\x8B\x00\xC3", 3);
    const uint32_t start = Address(code);
    const uint32_t fault = start + 100;
    const TRavelinModuleOptions options("");

    // Without debug information: the last 10 instructions, the fault, the return.
    std::vector<std::string> lines = Lines(BuildAssemblerText(fault, {}, options).Text);
    // Twelve lines: ten instructions before the fault, the fault and the ret. There are no header
    // lines, because an empty lookup names nothing.
    ASSERT_EQ(lines.size(), 12u);
    // Ten 5-byte instructions back from the fault is fault - 50.
    EXPECT_EQ(lines[0], Hex8(fault - 50) + "  mov     eax,$00000000");
    EXPECT_EQ(lines[10], Hex8(fault) + "  mov     eax,[eax]      ; <-- EXCEPTION");
    EXPECT_EQ(lines[11], Hex8(fault + 2) + "  ret");

    // A procedure that starts inside the window at fault - 15: the listing
    // starts at its header.
    lines = Lines(BuildAssemblerText(fault, Lookup({{start, 85, "A.cpp", "", "Before", 1, {0}},
                                                    {start + 85, 20, "B.cpp", "TJob", "Run", 7, {0, 15}}}),
                                     options)
                      .Text);
    ASSERT_GE(lines.size(), 3u);
    // Procedure B starts at start + 85, which is fault - 15, and its second line starts at the
    // fault. The listing starts at B's header: lines[0] is the header, lines[1] its rule and
    // lines[2] the instruction at fault - 15, not fault - 50.
    EXPECT_EQ(lines[0], "; B.cpp.TJob.Run (Line=7 - Offset=0)");
    EXPECT_EQ(lines[2], Hex8(fault - 15) + "  mov     eax,$00000000");
}

// A push of a string's address gets the quoted text as a comment. A call gets its target's
// procedure and line from the lookup. The push takes bytes 0-4, the call bytes 5-9 and the fault
// starts at byte 10.
TEST(ReportAssemblerTest, CallTargetsNamedAndPushedTextQuoted) {
    const CodePages pages;
    uint8_t* code = pages.Code();
    // Static, so the text stays at a readable address while the listing reads it.
    static const char kText[] = "Cannot open file";
    const uint32_t text = Address(kText);
    uint8_t* at = code;
    *at++ = 0x68;  // push offset kText
    std::memcpy(at, &text, 4);
    at += 4;
    const uint32_t callAt = Address(at);
    *at++ = 0xE8;  // call code + 64
    // The displacement of this 5-byte call counts from the end of the call. With callAt = code + 5
    // and a target of code + 64, rel is 64 - 10 = 54.
    const int32_t rel = static_cast<int32_t>(Address(code + 64) - (callAt + 5));
    std::memcpy(at, &rel, 4);
    at += 4;
    std::memcpy(at, "\x8B\x00\xC3", 3);  // the fault, ret
    const uint32_t fault = Address(at);
    const TRavelinModuleOptions options("");
    const std::vector<std::string> lines =
        Lines(BuildAssemblerText(fault, Lookup({{Address(code + 64), 8, "Files.cpp", "TFile", "Open", 40, {0}}}),
                                 options)
                  .Text);
    // Four lines and no header, because the lookup knows only the call target, which lies outside
    // the listed range.
    ASSERT_EQ(lines.size(), 4u);
    char push[64];
    std::snprintf(push, sizeof(push), "  push    $%08X", text);
    char call[64];
    std::snprintf(call, sizeof(call), "  call    $%08X", Address(code + 64));
    EXPECT_EQ(lines[0], Hex8(Address(code)) + push + "  ; 'Cannot open file'");
    EXPECT_EQ(lines[1], Hex8(callAt) + call + "  ; Files.cpp.TFile.Open (Line=40)");
    // Comments start two blanks after the longest instruction text. Here the push, call and mov
    // all print 17 characters, so only two blanks come before the mark. In the first test "mov
    // eax,[ebp+$08]" prints 21 characters, which puts six blanks after the 17-character faulting
    // instruction.
    EXPECT_EQ(lines[2], Hex8(fault) + "  mov     eax,[eax]  ; <-- EXCEPTION");
    EXPECT_EQ(lines[3], Hex8(fault + 2) + "  ret");
}

// Kept out of line so it has its own address and its own line records in this program's debug
// data.
__attribute__((noinline)) int ReadThrough(const volatile int* p) { return *p + 1; }

// This program carries its debug data: the listing of its own code names
// the procedure and source line of the fault.
TEST(ReportAssemblerTest, ListingOfRealCodeNamesItsSource) {
    TRavelinModulesList modules;
    // The listing is asked for the procedure's first byte, so it has no earlier instructions of
    // the procedure to show.
    const uint32_t entry = Address(reinterpret_cast<const void*>(&ReadThrough));
    TRavelinDebugInfo fault;
    // The procedure's first instructions, its prologue, stand on its first line.
    ASSERT_TRUE(GetAddressInfo(modules, entry, 0, fault, 0, 0));
    ASSERT_EQ(fault.Kind, TRavelinDebugKind::Line);
    const TRavelinModuleOptions options("");
    const std::vector<std::string> lines =
        Lines(BuildAssemblerText(entry, ModulesSourceLookup(modules), options).Text);
    ASSERT_GE(lines.size(), 3u);
    // lines[0] is the header and lines[1] its rule, so the first instruction, the entry marked as
    // the fault, is lines[2].
    EXPECT_TRUE(lines[0].starts_with("; ")) << lines[0];
    EXPECT_NE(lines[0].find("EReportAssemblerTest.cpp"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(".ReadThrough (Line=" + std::to_string(fault.Line) + " - Offset="), std::string::npos)
        << lines[0];
    EXPECT_TRUE(lines[2].starts_with(Hex8(entry) + "  ")) << lines[2];
    EXPECT_NE(lines[2].find("; <-- EXCEPTION"), std::string::npos) << lines[2];
}

// The fault address is 16 bytes into the no-access page, so no byte can be read and the listing
// text is empty.
TEST(ReportAssemblerTest, UnreadableFaultAddressGivesAnEmptyListing) {
    const CodePages pages;
    const TRavelinModuleOptions options("");
    const TAssemblerListing listing = BuildAssemblerText(Address(pages.base + 16), {}, options);
    EXPECT_EQ(listing.Text, "");
    // With no lines, the rule has the 22 characters of "Assembler Information:".
    EXPECT_EQ(listing.Header, "Assembler Information:\r\n----------------------");
}

}  // namespace
}  // namespace crashreport
