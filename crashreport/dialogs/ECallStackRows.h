#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/core/ECoreOptions.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The rows of the detailed dialog's Call Stack page and the source-navigation
// record a row sends, free of window code. Texts are 8-bit text in code page
// 936.
namespace crashreport {

inline constexpr size_t kCallStackColumns = 6;  // address, module, unit, class, procedure, line

struct TCallStackRow {
    bool IsHeader = false;
    // Values are blank: the separator before a new thread's group.
    bool IsBlank = false;
    // A header's caption and colour (TListHeaderKind); its cells are empty.
    std::string Caption;
    int Kind = 0;
    // One cell per column, and a data row's image (TListImage).
    std::vector<std::string> Values;
    int ImageIndex = -1;
};

// What a thread's group header says beyond the entry itself.
struct TThreadHeaderFacts {
    std::string Priority = "??";
    std::string ClassName;  // of the thread's object; empty when unknown
    bool IsMainThread = false;
    // False for another thread than the exception's: its stack starts where
    // the thread stands, not at a raise.
    bool IsExceptionThread = true;
};

// "<title>: ID=<id>; Priority=<priority>[; Class=<class>][; [Main]]", the
// title by the entry's thread and raise flags; for an entry of a memory
// leak "Memory Leak: Type=<class>; Total size=<size>; Count=<count>".
std::string ThreadHeaderText(const TRavelinModuleOptions& options, const TRavelinDebugInfo& entry,
                             const TThreadHeaderFacts& facts);

// The rows for the entries of `stack` whose kind is in `kindsMask` (entries
// of a unit without line in the executable left out), grouped by thread:
// a header row starts each group, a blank row goes before every group of a
// running or exception thread but the first.
std::vector<TCallStackRow> CallStackRows(const TRavelinStackList& stack, uint32_t kindsMask,
                                         const std::function<std::string(const TRavelinDebugInfo&)>& headerText);

// The image of a module by its file's extension: 1 for ".BPL" and ".DPL",
// 2 for ".EXE", else 0.
int ModuleKindImage(std::string_view fileName);

// The Line cell: "<line>[<offset>]", empty for line 0.
std::string LineCellText(const TRavelinDebugInfo& entry);

// Line and offset read back from a Line cell; the offset is -1 without
// brackets, the line 0 without leading digits.
struct TSourcePlace {
    int32_t Line = 0;
    int32_t Offset = -1;
};
TSourcePlace ParseLineCell(std::string_view cell);

// The 376-byte request to show a source line: an empty and three
// length-prefixed 90-byte names (at most 89 characters each), the line,
// the offset and the module's build time (little-endian).
inline constexpr size_t kGoToSourceRecordSize = 376;
std::array<uint8_t, kGoToSourceRecordSize> GoToSourceRecord(std::string_view unitName, std::string_view className,
                                                            std::string_view procedureName, TSourcePlace place,
                                                            double buildTime);

}  // namespace crashreport
