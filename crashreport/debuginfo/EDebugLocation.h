#pragma once

#include <cstdint>
#include <string>

namespace crashreport {

class TRVDebugInfoSource;

// Where a code address lies, as a debug-information source tells it.
struct TRVLocationInfo {
    uintptr_t Address = 0;
    std::string UnitName;       // the source module (unit) holding the address
    std::string ProcedureName;  // empty when no procedure holds it
    std::string SourceName;     // the source file, when the line tables name it
    uint32_t LineNumber = 0;    // 0 when unknown
    // Lines from the procedure's first line to LineNumber; 0 when either is unknown.
    uint32_t LineNumberOffsetFromProcedureStart = 0;
    uint32_t OffsetFromProcStart = 0;   // bytes from the procedure's start
    uint32_t OffsetFromLineNumber = 0;  // bytes from the start of the line's code
    const TRVDebugInfoSource* DebugInfo = nullptr;
};

}  // namespace crashreport
