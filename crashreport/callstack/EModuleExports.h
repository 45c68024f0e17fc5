#pragma once

#include "crashreport/callstack/EFunctionsList.h"

#include <windows.h>

#include <cstdint>

// The exported functions of a loaded module, read from its export directory
// in memory, and the lookup that names an address without debug data by the
// export that holds it.
namespace crashreport {

// Every named export of `module`, sorted by address. Each address is what
// GetProcAddress gives for the name; its size is the length of the code up
// to the first return, bounded by the module's code and by the next export's
// address (the code up to there when no return comes first), or 1 for an
// address outside that code (data, or a forward into another module). The
// cost is linear in the exports and the code, however they are laid out.
// Empty when the headers or the export directory cannot be read, when the
// directory holds fewer bytes than its tables of addresses, names and
// ordinals take, and for a directory whose Characteristics field is not 0.
TRavelinFunctionsList ReadModuleExports(HMODULE module);

// The export whose code [Address, Address + Size) holds `address` in a list
// sorted by address; nullptr when none does.
const TRavelinFunctionInfo* FindFunctionAt(const TRavelinFunctionsList& functions, uint32_t address);

}  // namespace crashreport
