#include "crashreport/report/EReportCPU.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace crashreport {
namespace {

// Prints the low 32 bits of a pointer as eight upper-case hex digits.
std::string Hex8(const void* p) {
    char text[12];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// A page of its own followed by one that cannot be read.
struct GuardedPage {
    // The first page is read/write and the second is no-access, so the last bytes of the first
    // page sit just before unreadable memory.
    GuardedPage() {
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        DWORD old;
        VirtualProtect(base + kPage, kPage, PAGE_NOACCESS, &old);
    }
    ~GuardedPage() { VirtualFree(base, 0, MEM_RELEASE); }
    static constexpr size_t kPage = 4096;
    uint8_t* base;
};

// EAX, EBX, ECX and EDX fill the left column, and EDI, ESI, ESP and EIP the right. With null stack
// and code pointers only the two headings and their rules follow.
TEST(ReportCPUTest, RegistersAreThoseOfTheContext) {
    CONTEXT context{};
    context.Eax = 0x00000000;
    context.Ebx = 0x7FFDF000;
    context.Ecx = 0x00401000;
    context.Edx = 0xDEADBEEF;
    context.Esi = 0x00000001;
    context.Edi = 0x0012FF90;
    context.Esp = 0x0012FF70;
    context.Eip = 0x0040100A;
    const TRavelinModuleOptions options("");
    const std::string text = CPUSection(&context, nullptr, nullptr, options);
    EXPECT_EQ(text,
              "Registers:\r\n-----------------------------\r\n"
              "EAX: 00000000   EDI: 0012FF90\r\n"
              "EBX: 7FFDF000   ESI: 00000001\r\n"
              "ECX: 00401000   ESP: 0012FF70\r\n"
              "EDX: DEADBEEF   EIP: 0040100A\r\n\r\n"
              "Stack:               Memory Dump:\r\n"
              "------------------   ---------------------------------------------------------------------------\r\n");
    EXPECT_EQ(FormatRegister(nullptr, &CONTEXT::Eax), "????    ");
    EXPECT_NE(CPUSection(nullptr, nullptr, nullptr, options).find("EDX: ????       EIP: ????    \r\n"),
              std::string::npos);
}

// Global because the vectored handler has no other way to hand the CONTEXT to the test.
CONTEXT captured;

// Keeps the fault's CONTEXT and steps over the faulting "mov eax, [eax]".
LONG WINAPI CaptureFault(EXCEPTION_POINTERS* info) {
    // Any other exception is passed on to the next handler.
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    captured = *info->ContextRecord;
    // Skips the two bytes of the faulting read (8B 00), so execution resumes after it.
    info->ContextRecord->Eip += 2;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(ReportCPUTest, RegistersOfARealFault) {
    // A first argument of 1 puts this handler ahead of any that are already registered.
    void* registration = AddVectoredExceptionHandler(1, CaptureFault);
    // EAX is zeroed so the read from its address faults. EDX gets a marker value that the report
    // must show. Both registers are declared clobbered because the handler returns with the values
    // they had at the fault.
    asm volatile("xor %%eax, %%eax\n\tmovl $0x13572468, %%edx\n\tmovl (%%eax), %%eax" ::: "eax", "edx", "memory");
    // Removed straight away, so later access violations in the test run are not stepped over.
    RemoveVectoredExceptionHandler(registration);
    const TRavelinModuleOptions options("");
    // The dump uses the fault's own stack pointer and instruction pointer.
    const std::string text = CPUSection(&captured, reinterpret_cast<void*>(captured.Esp),
                                        reinterpret_cast<void*>(captured.Eip), options);
    EXPECT_NE(text.find("EDX: 13572468   EIP: " + Hex8(reinterpret_cast<void*>(captured.Eip))), std::string::npos);
    EXPECT_NE(text.find("ESP: " + Hex8(reinterpret_cast<void*>(captured.Esp))), std::string::npos);
    // The dump starts at the faulting instruction: 8B 00.
    EXPECT_NE(text.find("   " + Hex8(reinterpret_cast<void*>(captured.Eip)) + ": 8B 00 "), std::string::npos) << text;
}

// 16 stack dwords and 256 code bytes make 16 rows of 16 bytes. In the text column 0x20 and 0x7E
// print as themselves, while 0x00, 0x7F and bytes from 0x80 up print as dots.
TEST(ReportCPUTest, MemoryDumpShowsStackAndBytes) {
    uint32_t stack[16];
    for (uint32_t i = 0; i < 16; ++i) stack[i] = 0x00401000 + i;
    uint8_t code[256];
    for (int i = 0; i < 256; ++i) code[i] = static_cast<uint8_t>(i);
    std::memcpy(code, "\x8B\x00\xC3Hello, dump\x7F~", 16);
    const std::string dump = FormatMemoryDump(stack, code);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = dump.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(dump.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0], Hex8(stack) + ": 00401000   " + Hex8(code) +
                            ": 8B 00 C3 48 65 6C 6C 6F 2C 20 64 75 6D 70 7F 7E  ...Hello, dump.~");
    // The stack part of a row is 8 hex digits, ": " and 8 hex digits, which is 18 characters.
    // Three blanks come before the code address.
    EXPECT_EQ(lines[15].substr(0, 18), Hex8(stack + 15) + ": 0040100F");
    EXPECT_EQ(lines[15].substr(18), "   " + Hex8(code + 240) +
                                        ": F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF  ................");
}

// The stack part needs 64 readable bytes and the code part 256.
TEST(ReportCPUTest, MemoryDumpNeedsEveryByteReadable) {
    GuardedPage page;
    uint32_t stack[16] = {};
    // The last 256 bytes of the readable page, so one more byte would reach the no-access page.
    uint8_t* lastCode = page.base + GuardedPage::kPage - 256;
    const uint8_t* lastStack = page.base + GuardedPage::kPage - 64;
    EXPECT_FALSE(FormatMemoryDump(stack, lastCode).empty());
    EXPECT_FALSE(FormatMemoryDump(lastStack, lastCode).empty());
    // Shifting the code by one byte puts its last byte in the no-access page, so the whole dump is
    // empty.
    EXPECT_EQ(FormatMemoryDump(stack, lastCode + 1), "");
    // Shifting the stack by 4 bytes puts its sixteenth dword in the no-access page.
    EXPECT_EQ(FormatMemoryDump(lastStack + 4, lastCode), "");
    EXPECT_EQ(FormatMemoryDump(nullptr, lastCode), "");
}

}  // namespace
}  // namespace crashreport
