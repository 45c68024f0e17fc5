#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/leaks/ELeaks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The manager's own report: each leak's allocation stack resolved to
// module, unit, procedure and line, written as text. It stands in for the
// crash reporter's memory-leak exception until the exception manager takes
// the callbacks over (see TLeakCallbacks); the first line is that
// exception's message.
namespace crashreport {

// The call-stack entries of one leak from its resolved call sites: only
// those of kinds 2 to 4 kept, every one marked with the leak's data (the
// class name cut to 64 characters), the first one as the start of a stack
// (so that a report opens a group for each leak). Nothing when the first kept
// entry has no line (a leak that no source line of the program explains is
// not reported), when it lies in the toolchain's own run-time libraries
// (IsRunTimeUnit: the blocks they keep for the program's life), or none is
// kept.
std::optional<TRavelinStackList> LeakEntries(std::vector<TRavelinDebugInfo> resolved, TRavelinLeakData leak);
// The C run time's start-up code and its threads library, built from the
// toolchain's sources, which keep blocks for the program's whole life (the
// threads' records, the lazily made mutexes, the keys) and never give them
// back.
bool IsRunTimeUnit(std::string_view unitName);

// LeakEntries of the call sites (zeros skipped) resolved by GetAddressInfo.
std::optional<TRavelinStackList> ResolveLeak(TRavelinModulesList& modules, const char* className,
                                             const char* allocator, uint32_t size, uint32_t count,
                                             std::span<const uint32_t> callStack);

// The texts of the leak report, by their number: the options' or the
// defaults.
using TLeakTextSource = std::function<std::string(TRavelinText)>;
std::string DefaultLeakText(TRavelinText text);

// "Memory Leak: Total size=<size> - Count=<count>": the memory-leak
// exception's message.
std::string LeakTotalsText(uint32_t size, uint32_t count, const TLeakTextSource& text);
// "Memory Leak: Type=<class>; Total size=<size>; Count=<count>" ("Data" as
// its text), then "; Allocator=<routine>" when the routine is known: the
// group title of one leak.
std::string LeakTitleText(const TRavelinLeakData& leak, const TLeakTextSource& text);

// "Memory Leak: Total size=<sum> - Count=<sum>", then per leak its title
// (LeakTitleText) and one row
// per entry: "|address|module|unit|class|procedure|line[offset]|" (the line
// cell empty without a line).
std::string FormatLeakReport(const std::vector<TRavelinStackList>& leaks);

// The report callbacks: begin (a fresh modules list), per leak (resolved by
// ResolveLeak, kept or dropped), end (writes the report when any leak was
// kept, then lets the modules list go).
void Internal_ResetLeaks();
void Internal_AddLeak(const char* className, const char* allocator, uint32_t size, uint32_t count,
                      std::span<const uint32_t, kBlockStackDepth> callStack);
void Internal_ShowLeaks();
// "Memory Overrun leak." / "Multi Free memory leak." / "Mismatched free
// memory leak." with the block's address.
void ReportMemoryOverrun(void* block, const void* freeingFrame);
void ReportMultiFree(void* block, const void* freeingFrame);
void ReportMismatchedFree(void* block, const void* freeingFrame);

constexpr TLeakCallbacks TextLeakCallbacks() {
    return {ReportMemoryOverrun, ReportMultiFree, ReportMismatchedFree, nullptr,
            Internal_ResetLeaks, Internal_AddLeak, Internal_ShowLeaks};
}

// Where the text goes: the standard error handle, or the debugger's output
// when the process has none.
void WriteLeakText(const std::string& text);

}  // namespace crashreport
