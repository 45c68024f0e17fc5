#pragma once

#include "crashreport/callstack/ECallStack.h"
#include "crashreport/capture/EExternalExceptions.h"

#include <stdexcept>
#include <string>

// The leak checker's findings as exceptions of the central handler (handed
// over by ELeaksHandOff).
namespace crashreport {

// The leaks at process end, as one exception whose call stack is made of
// the leaks' allocation stacks, one group per leak.
class EMemoryLeak : public std::runtime_error {
public:
    EMemoryLeak(const std::string& message, TRavelinStackList entries)
        : std::runtime_error(message), entries_(std::move(entries)) {}
    const TRavelinStackList& Entries() const { return entries_; }

private:
    TRavelinStackList entries_;
};

// A block found damaged, freed twice or freed by a routine of another
// family. Made inside operator delete: they own no heap memory.
class EMemoryOverrun : public EFixedMessageError {
public:
    using EFixedMessageError::EFixedMessageError;
};
class EMultiFree : public EFixedMessageError {
public:
    using EFixedMessageError::EFixedMessageError;
};
class EMismatchedFree : public EFixedMessageError {
public:
    using EFixedMessageError::EFixedMessageError;
};

}  // namespace crashreport
