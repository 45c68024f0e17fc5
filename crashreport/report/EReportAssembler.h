#pragma once

#include "crashreport/callstack/EAddressInfo.h"
#include "crashreport/core/ECoreOptions.h"

#include <cstdint>
#include <functional>
#include <string>

// The assembler section of a text report: the code of this process around
// the fault address, disassembled, with the source procedure and line of
// each run of instructions as a header and the faulting instruction marked.
namespace crashreport {

// Resolves a code address to module, unit, class, procedure and line; false
// when it lies in no module. GetAddressInfo over the modules list is one.
using TSourceLookup = std::function<bool(uint32_t address, TRavelinDebugInfo& info)>;

// GetAddressInfo over `modules`, which must outlive the lookup.
TSourceLookup ModulesSourceLookup(TRavelinModulesList& modules);

struct TAssemblerListing {
    std::string Header;  // the caption, ":", and a rule as wide as the listing
    std::string Text;    // the lines, each ending in CR LF
};

// The readable code within 70 bytes on each side of `exceptAddress`: at most
// 10 instructions before it, the instructions after it up to the first
// return. The listing starts at the header of the faulting procedure when
// that lies in the window; call targets are named, pushed addresses of text
// quoted, and comments aligned in one column.
TAssemblerListing BuildAssemblerText(uint32_t exceptAddress, const TSourceLookup& lookup,
                                     const TRavelinModuleOptions& options);

}  // namespace crashreport
