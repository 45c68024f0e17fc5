/*
 * Produces the short report text and the Exception ID from plain facts. BuildInterimReportText
 * lays out the application and exception sections with TLogItem, then appends a fixed-width
 * call-stack table and, when a CONTEXT is given, the x86 registers. InterimExceptionID hashes the
 * module texts, the class and the entries in the first entry's module into a CRC-16. Hex8,
 * ModuleNameOf and Table are local helpers used only for formatting.
 */
#include "crashreport/handler/EInterimReport.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/report/EHash.h"
#include "crashreport/report/ELogItem.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace crashreport {
namespace {

// Gives eight zero-padded upper-case digits; for example 0x4A3F becomes "00004A3F".
std::string Hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(value));
    return text;
}

// Keeps the text after the last slash or backslash. An entry without a module gives ''.
std::string ModuleNameOf(const TRavelinDebugInfo& entry) {
    if (!entry.Module) return {};
    const std::string& path = entry.Module->FileName;
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each row must have no more cells than there are titles, because widths is indexed by the row's
// cell positions.
std::string Table(const std::vector<std::string>& titles, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> widths;
    for (const std::string& title : titles) widths.push_back(title.size());
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    // The width adds one bar per column plus the leading one. For example, columns of width 4 and
    // 6 give 4 + 6 + 3 = 13, which is exactly "|" + 4 + "|" + 6 + "|".
    size_t width = titles.size() + 1;
    for (size_t w : widths) width += w;
    const std::string rule = std::string(width, '-') + "\r\n";
    const auto line = [&](const std::vector<std::string>& cells) {
        std::string text = "|";
        // Each cell is padded to its column's width, so every line has the rule's length.
        for (size_t i = 0; i < cells.size(); ++i) text += PadRight(cells[i], widths[i]) + "|";
        return text + "\r\n";
    };
    std::string text = rule + line(titles) + rule;
    for (const auto& row : rows) text += line(row);
    return text + rule;
}

}  // namespace

TReportTexts BuildInterimReportText(const TReportFacts& facts) {
    TLogItem general;
    general.AddSection("Application");
    general.AddValue("Start Date", DateTimeToRFC822(facts.StartTime, facts.UTCOffsetMinutes));
    general.AddValue("Name/Description", facts.MainModuleName);
    general.AddValue("Version Number", facts.MainModuleVersion);
    general.AddSection("Exception");
    general.AddValue("Date", DateTimeToRFC822(facts.ExceptionTime, facts.UTCOffsetMinutes));
    general.AddValue("Address", Hex8(facts.ExceptionAddress));
    general.AddValue("Module Name", facts.ExceptionModuleName);
    general.AddValue("Module Version", facts.ExceptionModuleVersion);
    general.AddValue("Type", facts.ExceptionClassName);
    general.AddValue("Message", facts.ExceptionMessage);
    general.AddValue("ID", facts.ExceptionID);
    // The count is always "1" in this short form.
    general.AddValue("Count", "1");
    // The general part is kept alone as well, because the result returns it beside the whole text.
    const std::string generalText = general.GetText();
    std::string text = generalText + "\r\nCall Stack Information:\r\n";

    std::vector<std::vector<std::string>> rows;
    if (facts.CallStack) {
        for (size_t i = 0; i < facts.CallStack->Count(); ++i) {
            const TRavelinDebugInfo& entry = facts.CallStack->GetItem(i);
            // A line of 0 shows as an empty cell.
            rows.push_back({Hex8(entry.Address), ModuleNameOf(entry), entry.UnitName, entry.ClassName,
                            entry.ProcedureName, entry.Line ? std::to_string(entry.Line) : std::string(),
                            std::to_string(entry.ThreadID)});
        }
    }
    text += Table({"Address", "Module", "Unit", "Class", "Procedure/Method", "Line", "Thread"}, rows);

    // Without a context, the registers section is left out entirely.
    if (facts.Context) {
        const CONTEXT& c = *facts.Context;
        text += "\r\nRegisters:\r\n";
        const std::pair<const char*, DWORD> registers[] = {{"EAX", c.Eax}, {"EBX", c.Ebx}, {"ECX", c.Ecx},
                                                           {"EDX", c.Edx}, {"ESI", c.Esi}, {"EDI", c.Edi},
                                                           {"EBP", c.Ebp}, {"ESP", c.Esp}, {"EIP", c.Eip},
                                                           {"FLG", c.EFlags}};
        for (const auto& [name, value] : registers) text += std::string(name) + ": " + Hex8(value) + "\r\n";
    }
    // GeneralText stops before the call stack; Text holds everything.
    return {generalText, text};
}

std::string InterimExceptionID(std::string_view mainModuleText, std::string_view exceptionModuleText,
                               std::string_view exceptionClassName, const TRavelinStackList& callStack) {
    std::string text = std::string(mainModuleText) + std::string(exceptionModuleText) + std::string(exceptionClassName);
    // An empty stack hashes only the three texts.
    if (callStack.Count() > 0) {
        const auto firstModule = callStack.GetItem(0).Module;
        for (size_t i = 0; i < callStack.Count(); ++i) {
            const TRavelinDebugInfo& entry = callStack.GetItem(i);
            // Only entries in the first entry's module count. When the first entry has no module,
            // firstModule is null and every entry is skipped.
            if (!entry.Module || entry.Module != firstModule) continue;
            text += entry.UnitName + entry.ClassName + entry.ProcedureName;
            if (entry.Kind == TRavelinDebugKind::Line) {
                text += std::to_string(entry.Line);
            } else {
                // The address is relative to the module's load handle. For example, 0x00401234 in
                // a module at 0x00400000 adds "00001234", so the ID does not change when the
                // module loads at another base.
                text += Hex8(entry.Address - static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry.Module->Handle)));
            }
        }
    }
    char id[8];
    // The ID is four upper-case hex digits of the 16-bit CRC.
    std::snprintf(id, sizeof(id), "%04X", static_cast<unsigned>(GetCRC16(text)));
    return id;
}

}  // namespace crashreport
