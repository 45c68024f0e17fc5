#pragma once

#include "crashreport/core/ECoreOptions.h"

#include <windows.h>

#include <string>

// The CPU section of a text report: the registers of the fault's CONTEXT,
// then the stack beside a dump of the memory at the fault address.
namespace crashreport {

// 8 upper-case hexadecimal digits of one register of `context`, or "????    "
// without a context.
std::string FormatRegister(const CONTEXT* context, DWORD CONTEXT::*reg);

// 16 lines, each the stack slot at `stackPosition` + 4i and the 16 bytes at
// `exceptionAddress` + 16i, in hexadecimal and as characters ("." for those
// outside 32..126). Empty unless the 64 stack bytes and the 256 code bytes
// are all readable.
std::string FormatMemoryDump(const void* stackPosition, const void* exceptionAddress);

// "Registers", the eight registers, "Stack" and "Memory Dump" titles with
// their rules, and the dump.
std::string CPUSection(const CONTEXT* context, const void* stackPosition, const void* exceptionAddress,
                       const TRavelinModuleOptions& options);

}  // namespace crashreport
