/*
 * Turns the leak manager's callbacks into text. Between reset and show, the per-leak callback
 * gathers entries into one static list, FormatLeakReport lays them out, and WriteLeakText sends
 * the result to standard error or the debugger. Block errors are written at once with the block's
 * address.
 */
#include "crashreport/core/ELeaksText.h"

#include "crashreport/core/EConsts.h"

#include <windows.h>

#include <cstdio>

namespace crashreport {
namespace {

constexpr size_t kMaxClassNameLength = 64;

// The leaks of the report in progress, between its begin and end callbacks.
std::vector<TLeakEntry>& PendingLeaks() {
    // Function-local, so the list is built on first use whatever the order of static
    // initialisation.
    static std::vector<TLeakEntry> leaks;
    return leaks;
}

std::string Hex8(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

std::string SizeAndCount(uint32_t size, uint32_t count) {
    return std::string(DefaultText(txLeakSize)) + "=" + std::to_string(size) + " - " + DefaultText(txLeakCount) +
           "=" + std::to_string(count);
}

// Runs inside operator delete, which must not throw.
void ReportBlockError(TRavelinText text, void* block) noexcept {
    try {
        // Only the low 32 bits of the address are shown.
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
        WriteLeakText(std::string(DefaultText(text)) + " (block at " + Hex8(address) + ")\r\n");
    } catch (...) {
        // Out of memory for the text: the error goes unreported, the program goes on.
    }
}

}  // namespace

std::string FormatLeakReport(const std::vector<TLeakEntry>& leaks) {
    uint32_t totalSize = 0, totalCount = 0;
    for (const TLeakEntry& leak : leaks) {
        // The totals are 32-bit and wrap on overflow.
        totalSize += leak.Size;
        totalCount += leak.Count;
    }
    std::string text = std::string(DefaultText(txLeakCaption)) + ": " + SizeAndCount(totalSize, totalCount) + "\r\n";
    for (const TLeakEntry& leak : leaks) {
        text += std::string(DefaultText(txLeakType)) + "=" + leak.ClassName + " - " +
                SizeAndCount(leak.Size, leak.Count) + "\r\n";
        // Each call site gets its own line, so 0x401000 shows as "  00401000".
        for (uint32_t site : leak.CallStack) text += "  " + Hex8(site) + "\r\n";
    }
    return text;
}

void Internal_ResetLeaks() { PendingLeaks().clear(); }

void Internal_AddLeak(const char* className, uint32_t size, uint32_t count,
                      std::span<const uint32_t, kBlockStackDepth> callStack) {
    // Class names longer than 64 characters are cut.
    TLeakEntry leak{std::string(className).substr(0, kMaxClassNameLength), size, count, {}};
    for (uint32_t site : callStack) {
        // Zero entries are skipped, so a stack with none left drops the whole leak.
        if (site) leak.CallStack.push_back(site);
    }
    if (!leak.CallStack.empty()) PendingLeaks().push_back(std::move(leak));
}

void Internal_ShowLeaks() {
    std::vector<TLeakEntry>& leaks = PendingLeaks();
    if (!leaks.empty()) WriteLeakText(FormatLeakReport(leaks));
    leaks.clear();
    // shrink_to_fit gives the list's storage back once the report is out.
    leaks.shrink_to_fit();
}

void ReportMemoryOverrun(void* block) { ReportBlockError(txMemoryOverrunLeak, block); }

void ReportMultiFree(void* block) { ReportBlockError(txMultiFreeLeak, block); }

void WriteLeakText(const std::string& text) {
    HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    // A failed write also falls back to the debugger's output.
    if (output && output != INVALID_HANDLE_VALUE &&
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    OutputDebugStringA(text.c_str());
}

}  // namespace crashreport
