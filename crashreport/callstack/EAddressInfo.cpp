/*
 * Resolves a code address to unit, class, procedure and line for call-stack entries.
 * GetAddressInfo resets the entry and finds the module, then tries the module's packed debug data,
 * then its debug source; the first that answers fills the entry. When neither answers, the export
 * whose code holds the address can add names to a module-only entry. LineOffsetInProcedure reads
 * the procedure's first bytes to decide whether its first line counts.
 */
#include "crashreport/callstack/EAddressInfo.h"

#include "crashreport/callstack/EExportNames.h"
#include "crashreport/callstack/EModuleExports.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/manager/EInternalError.h"

#include <cstring>

namespace crashreport {
namespace {

// The crash reporter's own code: units under its source folder, as the
// build step names units by their source paths.
bool IsRavelinUnit(std::string_view unitName) {
    return unitName.starts_with(RAVELIN_SOURCE_FOLDER);
}

// Packed offsets count from the load address plus kRVDataCodeBase: a module at 0x00400000 and
// address 0x00401234 look up 0x1234 - kRVDataCodeBase. The reporter's own frames return true with
// no names, so the debug source and the exports are never asked about them.
bool FromPackedData(const TRavelinModuleInfo& module, uint32_t address, TRavelinDebugInfo& info) {
    const std::optional<TRVDebugData> data = module.PackedDebugData();
    if (!data) return false;
    const uint32_t base = reinterpret_cast<uintptr_t>(module.Handle);
    TRVDebugLocation location;
    if (!data->Locate(address - base - kRVDataCodeBase, location)) return false;
    // The reporter's own frames say nothing about the program's fault; they
    // are shown only while it reports a fault of its own.
    if (IsRavelinUnit(location.UnitName) && !IsInternalErrorInProgress()) {
        info.Kind = TRavelinDebugKind::ModuleOnly;
        return true;
    }
    info.Kind = TRavelinDebugKind::Line;
    info.UnitName = std::move(location.UnitName);
    info.ClassName = std::move(location.ClassName);
    info.ProcedureName = std::move(location.ProcedureName);
    info.Line = location.Line;
    // A first line of 0 means it is unknown, and LineOffset stays 0. The procedure's code address
    // reverses the offset arithmetic above.
    if (location.ProcedureFirstLine != 0) {
        const auto* code = reinterpret_cast<const void*>(
            static_cast<uintptr_t>(base + kRVDataCodeBase + location.ProcedureOffset));
        info.LineOffset = LineOffsetInProcedure(info.Line, location.ProcedureFirstLine, info.ProcedureName, code);
    }
    return true;
}

// Keeps what follows the last backslash or slash, so C:\src\Unit1.pas gives Unit1.pas; a path with
// neither is kept whole.
std::string FileNamePart(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FromDebugSource(const TRavelinModuleInfo& module, uint32_t address, TRavelinDebugInfo& info) {
    if (!module.DebugSource) return false;
    TRVLocationInfo location;
    if (!module.DebugSource->GetLocation(address, location)) return false;
    info.UnitName = FileNamePart(location.UnitName);
    // A name with two dots, such as Unit1.TForm1.Click, yields class TForm1 and procedure Click.
    // With one dot or none, the whole name stays the procedure.
    std::string procedure = location.ProcedureName;
    const size_t first = procedure.find('.');
    const size_t second = first == std::string::npos ? std::string::npos : procedure.find('.', first + 1);
    if (second != std::string::npos) {
        info.ClassName = procedure.substr(first + 1, second - first - 1);
        procedure = procedure.substr(second + 1);
    }
    if (!procedure.empty() && procedure[0] == '@') procedure[0] = '_';
    info.ProcedureName = procedure;
    info.Line = location.LineNumber;
    info.LineOffset = location.LineNumberOffsetFromProcedureStart;
    // The kind is the most detailed thing known: a nonzero line, else a unit, else a procedure
    // name.
    info.Kind = info.Line != 0                  ? TRavelinDebugKind::Line
                : !info.UnitName.empty()        ? TRavelinDebugKind::Unit
                : !info.ProcedureName.empty()   ? TRavelinDebugKind::Procedure
                                                : TRavelinDebugKind::ModuleOnly;
    return true;
}

// Names an address without debug data by the export whose code holds it.
void FromExports(const TRavelinModuleInfo& module, uint32_t address, TRavelinDebugInfo& info) {
    const TRavelinFunctionInfo* function = FindFunctionAt(module.Functions, address);
    // No export holding the address, or a name SplitExportName cannot use, leaves the caller's
    // ModuleOnly entry as it is.
    if (function == nullptr) return;
    TExportName name = SplitExportName(function->Name);
    if (name.Kind == TRavelinDebugKind::ModuleOnly) return;
    info.Kind = name.Kind;
    info.UnitName = std::move(name.UnitName);
    info.ClassName = std::move(name.ClassName);
    info.ProcedureName = std::move(name.ProcedureName);
}

}  // namespace

bool HasFramePrologue(const void* code) {
    static constexpr uint8_t kBorland[] = {0x55, 0x8B, 0xEC};
    static constexpr uint8_t kGnu[] = {0x55, 0x89, 0xE5};
    // The bytes are read only after IsValidBlockAddr accepts all 3, so an unreadable address gives
    // false.
    if (!IsValidBlockAddr(code, 3)) return false;
    return std::memcmp(code, kBorland, 3) == 0 || std::memcmp(code, kGnu, 3) == 0;
}

bool StartsWithPushEbx(const void* code) {
    return IsValidBlockAddr(code, 1) && *static_cast<const uint8_t*>(code) == 0x53;
}

uint32_t LineOffsetInProcedure(uint32_t line, uint32_t firstLine, const std::string& procedure,
                               const void* procedureCode) {
    int64_t first = firstLine;
    const bool keepsFirstLine = procedure != "Finalization" &&
                                (procedure == "Initialization" || HasFramePrologue(procedureCode) ||
                                 StartsWithPushEbx(procedureCode));
    if (!keepsFirstLine) --first;
    const int64_t offset = static_cast<int64_t>(line) - first;
    return offset < 0 ? 0 : static_cast<uint32_t>(offset);
}

bool GetAddressInfo(TRavelinModulesList& modules, uint32_t address, uint32_t threadID, TRavelinDebugInfo& info,
                    uint8_t flag1, uint8_t flag2) {
    // Every field is reset, so nothing of a previous lookup survives. Without a module the entry
    // stays NoModule and the result is false.
    info = TRavelinDebugInfo{};
    info.ThreadID = threadID;
    info.Flag1 = flag1;
    info.Flag2 = flag2;
    info.Address = address;
    info.Module = modules.GetModuleInfoByAddr(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
    if (!info.Module) return false;
    if (FromPackedData(*info.Module, address, info) || FromDebugSource(*info.Module, address, info)) return true;
    info.Kind = TRavelinDebugKind::ModuleOnly;
    FromExports(*info.Module, address, info);
    return true;
}

}  // namespace crashreport
