/*
 * Formats the registers of a fault context and a side-by-side dump of 16 stack slots and 256 bytes
 * at the fault address. FormatMemoryDump checks both blocks before copying them into local buffers
 * and prints nothing unless both are readable; CPUSection puts titles and rules around the dump,
 * with widths matching its columns.
 */
#include "crashreport/report/EReportCPU.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/machinecode/ECoreMemory.h"

#include <cstdint>
#include <cstring>

namespace crashreport {
namespace {

constexpr int kDumpLines = 16;
constexpr uint32_t kStackBytes = kDumpLines * 4;
// 16 lines of 16 bytes each.
constexpr uint32_t kCodeBytes = kDumpLines * 16;

// Keeps the low 32 bits of a pointer, as the dump prints 8-digit addresses.
uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

std::string FormatRegister(const CONTEXT* context, DWORD CONTEXT::*reg) {
    return context ? HexText(context->*reg) : "????    ";
}

std::string FormatMemoryDump(const void* stackPosition, const void* exceptionAddress) {
    if (!IsValidBlockAddr(stackPosition, kStackBytes) || !IsValidBlockAddr(exceptionAddress, kCodeBytes)) return {};
    uint32_t stack[kDumpLines];
    uint8_t code[kCodeBytes];
    // Both blocks are copied only after both checks pass, and the formatting below reads the
    // copies.
    std::memcpy(stack, stackPosition, sizeof(stack));
    std::memcpy(code, exceptionAddress, sizeof(code));
    std::string dump;
    for (int i = 0; i < kDumpLines; ++i) {
        const uint8_t* bytes = code + 16 * i;
        dump += HexText(AddressOf(stackPosition) + 4 * i) + ": " + HexText(stack[i]) + "   " +
                HexText(AddressOf(exceptionAddress) + 16 * i) + ": ";
        for (int b = 0; b < 16; ++b) dump += HexText(bytes[b], 2) + " ";
        dump += ' ';
        for (int b = 0; b < 16; ++b) dump += bytes[b] >= 32 && bytes[b] <= 126 ? static_cast<char>(bytes[b]) : '.';
        dump += "\r\n";
    }
    return dump;
}

std::string CPUSection(const CONTEXT* context, const void* stackPosition, const void* exceptionAddress,
                       const TRavelinModuleOptions& options) {
    const auto reg = [&](DWORD CONTEXT::*r) { return FormatRegister(context, r); };
    return options.GetExpandedText(txCPURegisters) + ":\r\n-----------------------------\r\n" +
           "EAX: " + reg(&CONTEXT::Eax) + "   EDI: " + reg(&CONTEXT::Edi) + "\r\n" +
           "EBX: " + reg(&CONTEXT::Ebx) + "   ESI: " + reg(&CONTEXT::Esi) + "\r\n" +
           "ECX: " + reg(&CONTEXT::Ecx) + "   ESP: " + reg(&CONTEXT::Esp) + "\r\n" +
           "EDX: " + reg(&CONTEXT::Edx) + "   EIP: " + reg(&CONTEXT::Eip) + "\r\n\r\n" +
           PadRight(options.GetExpandedText(txCPUStack) + ":", 21) + options.GetExpandedText(txCPUMemoryDump) +
           ":\r\n------------------   ---------------------------------------------------------------------------\r\n" +
           FormatMemoryDump(stackPosition, exceptionAddress);
}

}  // namespace crashreport
