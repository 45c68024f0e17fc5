#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/capture/EExceptionRecords.h"
#include "crashreport/core/ECoreOptions.h"

#include <windows.h>

#include <cstdint>
#include <string>

// What several stages of the central handler need to know of an exception
// and of the options in force; nothing here changes anything.
namespace crashreport {

// The file of `module` (the program's for nullptr), in code page 936.
std::string ModuleFileOf(HMODULE module);

// The class name the report gives the exception: "Unknown exception type"
// for an object of no known type.
std::string ExceptionClassNameOf(const TExceptionHandlingRequest& request);

// The message the report gives the exception, ending in ".": an access
// violation whose Windows record is readable in the run time's wording
// (naming the module at `address` and the kind of access), the message of
// a std::exception, "Unknown error message." for anything else. The
// exception object is the program's: a message that faults when read gives
// a text that says so, and the report goes on.
std::string ExceptionMessageOf(const TExceptionHandlingRequest& request, uintptr_t address);

// The leak entries of a memory-leak exception; nullptr for any other.
const TRavelinStackList* LeakEntriesOf(const TExceptionObjectRef& exception);

// The log of `options`, named after `moduleName`, the module whose options
// they are.
std::string LogFileNameOf(const TRavelinModuleOptions& options, const std::string& moduleName);

// Where the screenshot of the report goes: the temporary folder's
// "Screenshot.png" when the options attach one, else ''.
std::string HandlerScreenshotFileName(const TRavelinModuleOptions& options);

}  // namespace crashreport
