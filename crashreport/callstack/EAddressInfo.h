#pragma once

#include "crashreport/callstack/EModulesList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace crashreport {

enum class TRavelinDebugKind : uint8_t {
    NoModule = 0,
    ModuleOnly = 1,
    Procedure = 2,  // procedure name known, no unit
    Unit = 3,       // unit known, no line
    Line = 4,
};

// What an entry of a memory leak's allocation stack carries of its leak.
struct TRavelinLeakData {
    std::string ClassName;  // "Data" or the object's type name, up to 64 characters
    uint32_t Size = 0;      // of every block of the leak together
    uint32_t Count = 0;     // blocks
    std::string Allocator;  // the routine that handed the blocks out ("new", "malloc"...), '' when not known
};

// One code address of a call stack, resolved as far as the module's debug
// information allows.
struct TRavelinDebugInfo {
    TRavelinDebugKind Kind = TRavelinDebugKind::NoModule;
    std::shared_ptr<const TRavelinModuleInfo> Module;
    uint32_t ThreadID = 0;
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;  // 1 for the address at which the exception was raised
    uint8_t Flag3 = 0;
    uint32_t Address = 0;  // for a return address: the start of its call
    std::string UnitName;
    std::string ClassName;
    std::string ProcedureName;
    uint32_t Line = 0;
    uint32_t LineOffset = 0;  // lines from the procedure's first line
    std::optional<TRavelinLeakData> Leak;  // set on the entries of a memory leak
};

// Resolves `address` against the packed debug data of its module's RVDATA,
// else the module's other debug information, else the name of the module's
// export whose code holds it; `info` is cleared first. False when the
// address lies in no module. An address in the crash reporter's own code
// stays module only, unless the reporter is reporting an internal error.
bool GetAddressInfo(TRavelinModulesList& modules, uint32_t address, uint32_t threadID, TRavelinDebugInfo& info,
                    uint8_t flag1, uint8_t flag2);

// Lines from the procedure's first line to `line`; the first line counts one
// less unless the procedure is "Initialization" or its code starts with a
// frame prologue or push ebx ("Finalization" always counts one less).
uint32_t LineOffsetInProcedure(uint32_t line, uint32_t firstLine, const std::string& procedure,
                               const void* procedureCode);

// The 3 bytes at `code` are readable and are push ebp; mov ebp, esp in
// either encoding (55 8B EC, or GCC's 55 89 E5).
bool HasFramePrologue(const void* code);
bool StartsWithPushEbx(const void* code);

}  // namespace crashreport
