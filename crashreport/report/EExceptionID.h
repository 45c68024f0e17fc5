#pragma once

#include "crashreport/callstack/ECallStack.h"

#include <string>
#include <string_view>

// The Exception ID: four hexadecimal digits that stay the same when the same
// fault happens again and differ for a different fault, so that the log can
// count repeats. It is made only of what the report shows, so a reader of
// the report can make it again.
namespace crashreport {

// The text the ID sums up: the main module's and the exception module's
// texts and the exception's class, then the unit, class, procedure and line
// of each entry of the call stack that has a line and lies in the module of
// its first entry. Entries without a line count for nothing: the
// reporter's own frames are among them, and they differ by the road the
// exception took.
std::string ExceptionIDText(std::string_view mainModuleText, std::string_view exceptionModuleText,
                            std::string_view exceptionClassName, const TRavelinStackList& callStack);

// The CRC-16 of ExceptionIDText as four upper-case hexadecimal digits.
std::string ComputeExceptionID(std::string_view mainModuleText, std::string_view exceptionModuleText,
                               std::string_view exceptionClassName, const TRavelinStackList& callStack);

}  // namespace crashreport
