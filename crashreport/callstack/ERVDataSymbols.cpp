/*
 * Finds procedures listed in the symbol directory of this module's own RVDATA, or exports of
 * modules already loaded, and hands them to a THookEngine. FindRVDATASymbol reads the resource
 * again on every call, without debug data, and adds the module base to the entry's offset. The
 * hook functions fall back to GetProcAddress on an export when no address from the directory is
 * given.
 */
#include "crashreport/callstack/ERVDataSymbols.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/core/ECoreSystem.h"

#include <string>

namespace crashreport {

void* FindRVDATASymbol(uint8_t id) {
    HMODULE module = ThisModule();
    // Nothing is cached between calls. The light read leaves the debug block compressed.
    const std::optional<TRVDataContents> contents = ReadRVDataResource(GetRVDataResource(module), false);
    if (!contents) return nullptr;
    const uint32_t offset = FindRVDataSymbolOffset(contents->Symbols, id);
    // An offset of 0 means the symbol is absent, so the module base itself is never returned.
    return offset == 0 ? nullptr : reinterpret_cast<uint8_t*>(module) + offset;
}

void* HookModuleProcedure(THookEngine& engine, void* address, const char* moduleName, const char* procName,
                          void* replacement) {
    // The export is looked up only when no address was given and both names are non-empty.
    // GetModuleHandleA finds only modules that are already loaded.
    if (address == nullptr && moduleName != nullptr && procName != nullptr && *moduleName && *procName) {
        HMODULE module = GetModuleHandleA(moduleName);
        if (module != nullptr) address = reinterpret_cast<void*>(GetProcAddress(module, procName));
    }
    // Without a replacement, the call is a plain lookup and nothing is hooked.
    if (replacement == nullptr || address == nullptr) return address;
    return engine.HookProcedure(address, replacement, procName != nullptr ? procName : "");
}

void* HookSymbolByID(THookEngine& engine, uint8_t id, void* replacement) {
    void* address = FindRVDATASymbol(id);
    if (address == nullptr) return nullptr;
    // The hook's label carries the decimal id, for example "SymbolID = 1".
    return engine.HookProcedure(address, replacement, "SymbolID = " + std::to_string(id));
}

void* HookSymbolOrExport(THookEngine& engine, uint8_t id, const char* moduleName, const char* procName,
                         void* replacement) {
    // The export is used only when the directory has no entry for the id.
    return HookModuleProcedure(engine, FindRVDATASymbol(id), moduleName, procName, replacement);
}

}  // namespace crashreport
