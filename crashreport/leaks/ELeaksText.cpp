/*
 * Builds the manager's own text leak report. Internal_ResetLeaks starts a TPendingReport.
 * Internal_AddLeak resolves each leak's call sites through ResolveLeak and keeps the leaks that
 * LeakEntries accepts. Internal_ShowLeaks formats the kept leaks with FormatLeakReport, writes
 * them through WriteLeakText and deletes the pending report. AddLeak and ShowLeaks do nothing
 * while no report is pending, so begin must come first. Errors found while a block is freed are
 * written at once as a single line.
 */
#include "crashreport/leaks/ELeaksText.h"

#include "crashreport/core/EConsts.h"
#include "crashreport/core/ECoreText.h"

#include <windows.h>

#include <cstdio>

namespace crashreport {
namespace {

constexpr size_t kMaxClassNameLength = 64;

// The report in progress, between its begin and end callbacks. Made when the
// report begins (at process end, after every other static object is gone)
// and let go when it ends, so it owns nothing past the report.
struct TPendingReport {
    TRavelinModulesList modules;
    std::vector<TRavelinStackList> leaks;
};
// Null outside a report; Internal_ResetLeaks and Internal_ShowLeaks create and delete it.
TPendingReport* pending = nullptr;

std::string Hex8(uint32_t value) {
    char text[9];
    // Eight zero-padded upper-case hex digits: 0x1A2B becomes "00001A2B". Nine bytes leave room
    // for the terminator.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
}

bool IsKept(TRavelinDebugKind kind) {
    return kind == TRavelinDebugKind::Procedure || kind == TRavelinDebugKind::Unit ||
           kind == TRavelinDebugKind::Line;
}

std::string EntryRow(const TRavelinDebugInfo& entry) {
    const std::string line =
        entry.Line ? std::to_string(entry.Line) + "[" + std::to_string(entry.LineOffset) + "]" : std::string();
    return "|" + Hex8(entry.Address) + "|" + (entry.Module ? ExtractFileName(entry.Module->FileName) : std::string()) +
           "|" + entry.UnitName + "|" + entry.ClassName + "|" + entry.ProcedureName + "|" + line + "|\r\n";
}

// Runs inside operator delete, which must not throw.
void ReportBlockError(TRavelinText text, void* block) noexcept {
    try {
        // Addresses are taken as 32-bit values, as in the rest of the report.
        const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
        WriteLeakText(std::string(DefaultText(text)) + " (block at " + Hex8(address) + ")\r\n");
    } catch (...) {
        // Out of memory for the text: the error goes unreported, the program goes on.
    }
}

}  // namespace

bool IsRunTimeUnit(std::string_view unitName) {
    // The toolchain's run-time libraries name their units by the paths they
    // were built at.
    return unitName.find("/mingw-w64-crt/") != std::string_view::npos ||
           unitName.find("/mingw-w64-libraries/") != std::string_view::npos;
}

std::optional<TRavelinStackList> LeakEntries(std::vector<TRavelinDebugInfo> resolved, TRavelinLeakData leak) {
    if (leak.ClassName.size() > kMaxClassNameLength) leak.ClassName.resize(kMaxClassNameLength);
    TRavelinStackList entries;
    for (TRavelinDebugInfo& info : resolved) {
        if (!IsKept(info.Kind)) continue;
        // Only the first kept entry decides whether the leak is reported at all; later entries are
        // not checked this way.
        if (entries.Count() == 0 && (info.Kind != TRavelinDebugKind::Line || IsRunTimeUnit(info.UnitName))) {
            return std::nullopt;
        }
        info.Leak = leak;
        info.Flag2 = entries.Count() == 0 ? 1 : 0;
        entries.Add(std::move(info));
    }
    if (entries.Count() == 0) return std::nullopt;
    return entries;
}

std::optional<TRavelinStackList> ResolveLeak(TRavelinModulesList& modules, const char* className,
                                             const char* allocator, uint32_t size, uint32_t count,
                                             std::span<const uint32_t> callStack) {
    std::vector<TRavelinDebugInfo> resolved;
    for (uint32_t site : callStack) {
        if (site == 0) continue;
        // Each nonzero site gets its own entry, appended before GetAddressInfo fills it in;
        // LeakEntries drops the entries of kinds it does not keep.
        GetAddressInfo(modules, site, 0, resolved.emplace_back(), 0, 0);
    }
    // A null allocator name becomes an empty one, so LeakTitleText leaves out the Allocator part.
    return LeakEntries(std::move(resolved), {className, size, count, allocator ? allocator : ""});
}

std::string DefaultLeakText(TRavelinText text) { return DefaultText(text); }

std::string LeakTotalsText(uint32_t size, uint32_t count, const TLeakTextSource& text) {
    return text(txLeakCaption) + ": " + text(txLeakSize) + "=" + std::to_string(size) + " - " + text(txLeakCount) +
           "=" + std::to_string(count);
}

std::string LeakTitleText(const TRavelinLeakData& leak, const TLeakTextSource& text) {
    const std::string type = leak.ClassName == "Data" ? text(txLeakData) : leak.ClassName;
    std::string title = text(txLeakCaption) + ": " + text(txLeakType) + "=" + type + "; " + text(txLeakSize) + "=" +
                        std::to_string(leak.Size) + "; " + text(txLeakCount) + "=" + std::to_string(leak.Count);
    if (!leak.Allocator.empty()) title += "; Allocator=" + leak.Allocator;
    return title;
}

std::string FormatLeakReport(const std::vector<TRavelinStackList>& leaks) {
    // Totals come from each leak's first entry, which carries the leak data. A leak of size 100
    // and count 2 plus one of 20 and 1 gives 120 and 3.
    uint32_t totalSize = 0, totalCount = 0;
    for (const TRavelinStackList& leak : leaks) {
        totalSize += leak.GetItem(0).Leak->Size;
        totalCount += leak.GetItem(0).Leak->Count;
    }
    std::string text = LeakTotalsText(totalSize, totalCount, DefaultLeakText) + "\r\n";
    for (const TRavelinStackList& leak : leaks) {
        text += LeakTitleText(*leak.GetItem(0).Leak, DefaultLeakText) + "\r\n";
        for (size_t i = 0; i < leak.Count(); ++i) text += EntryRow(leak.GetItem(i));
    }
    return text;
}

void Internal_ResetLeaks() {
    // A report left pending by an earlier begin without an end is discarded before the fresh one
    // starts.
    delete pending;
    pending = new TPendingReport;
}

void Internal_AddLeak(const char* className, const char* allocator, uint32_t size, uint32_t count,
                      std::span<const uint32_t, kBlockStackDepth> callStack) {
    if (!pending) return;
    if (std::optional<TRavelinStackList> leak =
            ResolveLeak(pending->modules, className, allocator, size, count, callStack)) {
        pending->leaks.push_back(std::move(*leak));
    }
}

void Internal_ShowLeaks() {
    if (!pending) return;
    // Nothing is written when no leak was kept.
    if (!pending->leaks.empty()) WriteLeakText(FormatLeakReport(pending->leaks));
    delete pending;
    pending = nullptr;
}

void ReportMemoryOverrun(void* block, const void*) { ReportBlockError(txMemoryOverrunLeak, block); }

void ReportMultiFree(void* block, const void*) { ReportBlockError(txMultiFreeLeak, block); }

void ReportMismatchedFree(void* block, const void*) { ReportBlockError(txMismatchedFreeLeak, block); }

void WriteLeakText(const std::string& text) {
    HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    // When the standard error handle is missing or the write fails, the text goes to the debugger
    // instead. A partial write counts as success.
    if (output && output != INVALID_HANDLE_VALUE &&
        WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return;
    }
    OutputDebugStringA(text.c_str());
}

}  // namespace crashreport
