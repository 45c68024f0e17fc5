#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/manager/EInternalError.h"

#include <cstdint>
#include <string>

// The call-stack texts of the internal-error report.
namespace crashreport {

// "$<address> - [<module handle>] <module file> - <unit> - <class> -
// <procedure> - <line>[<line offset>]", hexadecimal numbers of 8 digits.
std::string DescribeAddress(TRavelinModulesList& modules, uint32_t address);

// One line per entry, "<index> $<address> - [<module handle>] <module file> "
// followed by "- <unit> - <class> - <procedure> - <line>[<line offset>]"
// when the line is known; the index is 2 hexadecimal digits. Every line
// after the first is indented by 12 blanks, to stand under the first one
// after the report's "Call Stack: " caption.
std::string CallStackLines(const TRavelinStackList& stack);

// The calling thread's stack, every entry with a module, as CallStackLines.
std::string CallStackText(TRavelinModulesList& modules);

// Fills the report's describeAddress and callStackText with the above over
// `modules`, which must outlive `services`.
void SetInternalErrorCallStack(TInternalErrorServices& services, TRavelinModulesList& modules);

}  // namespace crashreport
