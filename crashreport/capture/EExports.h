#pragma once

#include "crashreport/capture/EExceptionRecords.h"

#include <windows.h>

#include <cstdint>
#include <string>

// The ways other code hands an exception to the reporter, exported from the
// program by ordinal (ExceptionLog.def: ExceptionManager #6, CallRavelin
// #17) so that a library module of the process reports through them.
namespace crashreport {

// An exception described by text (CallRavelin): its class name is the text
// it was given, what() its message in UTF-8.
class TActiveXException : public std::exception {
public:
    TActiveXException(std::string className, std::string message)
        : className_(std::move(className)), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& ClassNameText() const { return className_; }

private:
    std::string className_;
    std::string message_;
};

// ExceptionManager for an object whose type is known. Holds HandlerLock
// for the whole call. When the object is null, the last raise remembered
// by the common entry stands in; with neither, nothing is done and the
// answer is true. `owner`, when given, keeps the object alive for a handling
// that outlives the call.
bool ExceptionManagerFor(TExceptionObjectRef exception, const void* address, TCallerKind callerKind, HMODULE module,
                         std::shared_ptr<const void> owner = nullptr);

// Parses a call-stack text: lines of seven "|"-separated fields (address in
// hexadecimal, module, unit, class, procedure, line, offset); other lines
// are skipped. A procedure "Class.Method" with no class gives both.
TCapturedStack ParseCallStackText(const std::string& text);

}  // namespace crashreport

extern "C" {
// `exceptObject` must be a polymorphic C++ object (its class is read from
// its vtable); the result is the dispatcher's verdict.
BOOL WINAPI ExceptionManager(const void* exceptObject, const void* exceptAddress,
                                                   uint8_t callerKind, HMODULE module);
void WINAPI CallRavelin(const char* classNameText, const char* messageText,
                                              const char* callStackText);
}
