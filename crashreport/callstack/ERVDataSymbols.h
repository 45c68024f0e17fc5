#pragma once

#include "crashreport/machinecode/EHook.h"

#include <cstdint>

// Procedures that start-up code finds through the symbol directory of this
// module's own RVDATA (ids 0 and 1: the framework's HandleException and
// ShowException), and hooks.
namespace crashreport {

// The address of symbol `id` in this module: base + 0x1000 + its offset; 0
// when the module has no RVDATA or the id is absent (255 never exists).
void* FindRVDATASymbol(uint8_t id);

// `address`, or the export `procName` of the loaded module `moduleName` when
// it is 0 (a module that is not loaded is not loaded for this). With a
// replacement, hooks it under `procName` and gives the original's
// trampoline; without one, gives the address; 0 when there is none.
void* HookModuleProcedure(THookEngine& engine, void* address, const char* moduleName, const char* procName,
                          void* replacement);
// Hooks symbol `id` under the name "SymbolID = <id>"; 0 when it is absent.
void* HookSymbolByID(THookEngine& engine, uint8_t id, void* replacement);
// A symbol of this module's directory wins over the export of a package.
void* HookSymbolOrExport(THookEngine& engine, uint8_t id, const char* moduleName, const char* procName,
                         void* replacement);

}  // namespace crashreport
