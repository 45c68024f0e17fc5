#pragma once

#include "crashreport/callstack/EAddressInfo.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/manager/EProcessesList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The tables of a text report: the call stack grouped by thread, the loaded
// modules and the running processes. Each is a section of "|"-separated rows
// between rules as wide as a row; the log file and its XML form read them
// back by that layout. Captions and column titles are the options' texts.
namespace crashreport {

// Caption + ":", a rule one longer than the caption, and an empty line.
std::string SectionHeader(std::string_view caption);

// A cell as the tables hold it. Cells carry text from outside (names and
// version texts of modules and processes, names from debug data), which must
// neither end a row or the report nor add a cell: each run of control
// characters becomes one blank, "|" becomes the full-width bar "\xA3\xFC"
// (U+FF5C in code page 936), and a first byte of a two-byte character without
// its second becomes "?". A two-byte character stays whole, whatever its
// second byte.
std::string TableCell(std::string_view text);

// "|" + each cell (as TableCell gives it) padded with blanks to its width +
// "|" ... + CR LF.
std::string TableRow(const std::vector<std::string>& cells, const std::vector<size_t>& widths);

// One call-stack entry as the table shows it.
struct TCallStackTableRow {
    uint8_t Kind = 0;            // 0 no module .. 4 line known; 8 and more never listed
    uint32_t ThreadID = 0;
    uint8_t ThreadFlag = 0;      // the stack builder's first flag: 0 for a thread's creation stack
    bool FirstOfStack = false;   // the stack builder's second flag: the address where its stack starts
    std::string ModuleFileName;  // '' when the address lies in no module
    uint32_t Address = 0;
    std::string UnitName;
    std::string ClassName;
    std::string ProcedureName;
    uint32_t Line = 0;           // 0 when unknown
    uint32_t LineOffset = 0;
    std::optional<TRavelinLeakData> Leak;  // of a memory leak's allocation stack
};

// A call-stack entry of the stack builder's list as a row.
template <typename DebugInfo>
TCallStackTableRow CallStackRowOf(const DebugInfo& entry) {
    TCallStackTableRow row;
    row.Kind = static_cast<uint8_t>(entry.Kind);
    row.ThreadID = entry.ThreadID;
    row.ThreadFlag = entry.Flag1;
    row.FirstOfStack = entry.Flag2 != 0;
    if (entry.Module) row.ModuleFileName = entry.Module->FileName;
    row.Address = entry.Address;
    row.UnitName = entry.UnitName;
    row.ClassName = entry.ClassName;
    row.ProcedureName = entry.ProcedureName;
    row.Line = entry.Line;
    row.LineOffset = entry.LineOffset;
    if constexpr (requires { entry.Leak; }) row.Leak = entry.Leak;
    return row;
}

// The caption of the group an entry opens (its thread, or a leak).
using TGroupCaption = std::function<std::string(const TCallStackTableRow&)>;

// What a thread's group caption tells.
struct TThreadHeader {
    uint8_t ThreadFlag = 0;
    bool FirstOfStack = false;
    uint32_t ThreadID = 0;
    std::string Priority;   // the thread's priority, "??" when unknown
    std::string ClassName;  // of the thread's object, '' when it has none
    bool IsMainThread = false;
};

// "Exception Thread: ID=2360; Priority=0; Class=TWorker; [Main]": "Calling
// Thread" for a creation stack (thread flag 0), "Exception Thread" for the
// stack that starts at the raise, else "Running Thread"; the class only when
// known, "[Main]" only for the main thread.
std::string ThreadHeaderText(const TThreadHeader& thread, const TRavelinModuleOptions& options);

// The "Call Stack Information" section: entries whose kind is in `kindsMask`
// (bit n for kind n), a group title before the first entry and wherever the
// thread, its flag or a stack starts anew.
std::string CallStackSection(const std::vector<TCallStackTableRow>& entries, uint32_t kindsMask,
                             const TGroupCaption& groupCaption, const TRavelinModuleOptions& options);

// Every entry of a stack list (anything with Count and GetItem giving a
// call-stack entry).
template <typename StackList>
std::string CallStackSectionOf(const StackList& list, uint32_t kindsMask, const TGroupCaption& groupCaption,
                               const TRavelinModuleOptions& options) {
    std::vector<TCallStackTableRow> rows;
    for (decltype(list.Count()) i = 0; i < list.Count(); ++i) rows.push_back(CallStackRowOf(list.GetItem(i)));
    return CallStackSection(rows, kindsMask, groupCaption, options);
}

// One loaded module as the table shows it.
struct TModuleRow {
    uintptr_t Handle = 0;
    std::string FileName;  // full path
    std::string Description;
    std::string Version;
    uint32_t FileSize = 0;
    double FileTime = 0;  // local time, days since 1899-12-30
};

template <typename ModuleInfo>
TModuleRow ModuleRowOf(const ModuleInfo& module) {
    return {reinterpret_cast<uintptr_t>(module.Handle), module.FileName, module.Description, module.Version,
            module.FileSize, module.FileTime};
}

// The "Modules Information" section: handle, name, description, version,
// size, modification time and folder of each module.
std::string ModulesSection(const std::vector<TModuleRow>& modules, const TRavelinModuleOptions& options);

// Every record of a modules list (anything with Count and GetItem giving a
// pointer to a module record).
template <typename ModulesList>
std::string ModulesSectionOf(const ModulesList& list, const TRavelinModuleOptions& options) {
    std::vector<TModuleRow> rows;
    for (decltype(list.Count()) i = 0; i < list.Count(); ++i) rows.push_back(ModuleRowOf(*list.GetItem(i)));
    return ModulesSection(rows, options);
}

// The "Processes Information" section: id, name, description, version,
// memory, priority, thread count and folder of each process.
std::string ProcessesSection(const TRavelinProcessesList& processes, const TRavelinModuleOptions& options);

}  // namespace crashreport
