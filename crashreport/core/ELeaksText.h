#pragma once

#include "crashreport/core/ELeaks.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The manager's own report: the leak list as text. It stands in for the
// crash reporter's memory-leak exception until the exception manager takes
// the callbacks over (see TLeakCallbacks); the first line is that
// exception's message.
namespace crashreport {

struct TLeakEntry {
    std::string ClassName;  // up to 64 characters
    uint32_t Size;
    uint32_t Count;
    std::vector<uint32_t> CallStack;  // call sites, innermost first
};

// "Memory Leak: Total size=<sum> - Count=<sum>", then per leak
// "Type=<class> - Total size=<size> - Count=<count>" and its call sites as
// eight hexadecimal digits, one per line indented by two blanks.
std::string FormatLeakReport(const std::vector<TLeakEntry>& leaks);

// The report callbacks: begin, per leak (a leak without any call site is
// dropped), end (writes the report when any leak was kept).
void Internal_ResetLeaks();
void Internal_AddLeak(const char* className, uint32_t size, uint32_t count,
                      std::span<const uint32_t, kBlockStackDepth> callStack);
void Internal_ShowLeaks();
// "Memory Overrun leak." / "Multi Free memory leak." with the block's address.
void ReportMemoryOverrun(void* block);
void ReportMultiFree(void* block);

constexpr TLeakCallbacks TextLeakCallbacks() {
    return {ReportMemoryOverrun, ReportMultiFree, nullptr, Internal_ResetLeaks, Internal_AddLeak, Internal_ShowLeaks};
}

// Where the text goes: the standard error handle, or the debugger's output
// when the process has none.
void WriteLeakText(const std::string& text);

}  // namespace crashreport
