#pragma once

#include "crashreport/core/ECallStack.h"

#include <string>
#include <string_view>

// The Exception ID: four hexadecimal digits that stay the same when the same
// fault happens again and differ for a different fault, so that the log can
// count repeats.
namespace crashreport {

// The text the ID sums up: the main module's and the exception module's
// texts and the exception's class, then each entry of the call stack that
// lies in the module of its first entry: with a line, its unit, class,
// procedure and line; without one, its names and its offset in the module,
// so that faults in code without line information still tell apart.
std::string ExceptionIDText(std::string_view mainModuleText, std::string_view exceptionModuleText,
                            std::string_view exceptionClassName, const TRavelinStackList& callStack);

// The CRC-16 of ExceptionIDText as four upper-case hexadecimal digits.
std::string ComputeExceptionID(std::string_view mainModuleText, std::string_view exceptionModuleText,
                               std::string_view exceptionClassName, const TRavelinStackList& callStack);

}  // namespace crashreport
